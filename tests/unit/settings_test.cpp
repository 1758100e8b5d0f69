// The MODEM.INI reader: field rules, the two readers built on them, and the
// host failures, each case in a fresh temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/files.h"
#include "settings/modem_settings.h"
#include "settings/settings_file.h"
#include "support/console_test.h"
#include "support/endings.h"
#include "support/fake_host.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace dialfrag {
namespace {

using namespace std::string_literals;
using test::error_of;
using test::write_file;  // into the current directory

// The six fields a reader gets from `test::example_settings`, in file order. The fifth keeps its
// inner spaces, since blanks inside a line do not split it.
const std::vector<std::string> example_values = {"1", "NO", "ATZ", "ATH0++", "ZYXEL 14.4 FAX/MODEM", "57600"};

constexpr ErrorKind past_end = ErrorKind::input_past_end;

// MODEM.INI is read from the real current directory, a scratch one.
class SettingsTest : public test::NoTerminalTest {
 protected:
  // The tests write MODEM.INI to disk, while a FakeHost serves what `add_file` gave it unless it
  // is told to use the real directory. Without this call the reader would not see the files
  // written here.
  void configure_host() override {
    NoTerminalTest::configure_host();
    fake.use_real_directory();
  }
  // GoogleTest builds a new fixture for each test, so a MODEM.INI left by one test cannot be found
  // by the next.
  test::WorkingDir dir_;
};

// --- The field rules ---------------------------------------------------------

struct FieldCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* name;
  // A std::string because some cases contain NUL bytes. Those literals need the `s` suffix;
  // without it the text would stop at the first NUL.
  std::string contents;
  std::vector<std::string> values;       // what successive read_field calls give
  // With nullopt the extra read is skipped, not expected to succeed.
  std::optional<ErrorKind> error_after;  // the error of the next read, if any
};

const FieldCase field_cases[] = {
    {"example_file", test::example_settings, example_values, std::nullopt},
    {"comma_splits_a_line",
     "1\r\nNO\r\nATZ,X\r\nATH0++\r\nZYXEL 14.4 FAX/MODEM\r\n57600\r\n",
     {"1", "NO", "ATZ", "X", "ATH0++", "ZYXEL 14.4 FAX/MODEM", "57600"},
     past_end},
    {"quoted_comma_stays_in_field",
     "1\r\nNO\r\n\"ATZ,X\"\r\nATH0++\r\nZYXEL 14.4 FAX/MODEM\r\n57600\r\n",
     {"1", "NO", "ATZ,X", "ATH0++", "ZYXEL 14.4 FAX/MODEM", "57600"},
     past_end},
    {"spaces_around_unquoted_trimmed", "  ATZ   \r\n", {"ATZ"}, past_end},
    {"tabs_leading_skipped_trailing_kept", "\tyes\t\r\n", {"yes\t"}, past_end},
    {"tab_and_spaces_leading_skipped", "\t  \tyes\r\n", {"yes"}, past_end},
    {"trailing_spaces_after_tab_trimmed", "A\t  \r\n", {"A\t"}, past_end},
    {"blanks_only_give_an_empty_field", "\t \t\r\n\t\n\t,X", {"", "", "X"}, past_end},
    {"quoted_blanks_kept", "\" yes \"\r\n", {" yes "}, past_end},
    {"spaces_before_quote_skipped", "   \"A B\"\r\n", {"A B"}, past_end},
    {"empty_and_blank_lines_are_empty_fields", "1\r\n\r\n   \r\nX\r\n", {"1", "", "", "X"}, past_end},
    {"comma_at_line_end_gives_empty_field", "ATZ,\r\nNEXT\r\n", {"ATZ", "", "NEXT"}, past_end},
    {"bare_line_feeds_make_one_field",
     "1\nNO\nATZ\nATH0++\nZYXEL 14.4 FAX/MODEM\n57600\n",
     {"1NOATZATH0++ZYXEL 14.4 FAX/MODEM57600"},
     past_end},
    {"carriage_return_alone_ends_lines", "1\rNO\rATZ\rATH0++\rZYXEL 14.4 FAX/MODEM\r57600\r", example_values, past_end},
    {"line_feeds_then_one_carriage_return_dropped", "A\n\n\rB\r\nC", {"AB", "C"}, past_end},
    {"second_carriage_return_after_line_feed_ends", "A\n\r\rB", {"A", "B"}, past_end},
    {"line_feed_after_line_end_dropped", "A\r\n\nB", {"A", "B"}, past_end},
    {"carriage_return_then_other_byte", "A\rB", {"A", "B"}, past_end},
    {"end_marker_after_no", "1\r\nNO\x1A\r\nATZ\r\nATH0++\r\nZYXEL 14.4 FAX/MODEM\r\n57600\r\n", {"1", "NO"}, past_end},
    {"end_marker_inside_quotes", "\"AB\x1A\"CD\",E", {"AB"}, past_end},
    {"end_marker_first",
     "\x1A"
     "1\r\n",
     {},
     past_end},
    {"nul_dropped", "AT\0Z\r\n"s, {"ATZ"}, past_end},
    {"nul_dropped_in_quotes", "\"A\0B\"\r\n"s, {"AB"}, past_end},
    {"unclosed_quote_takes_the_rest", "\"ATZ\r\nNO,1\r\n", {"ATZ\r\nNO,1\r\n"}, past_end},
    {"quoted_then_other_byte_starts_next_field", "\"AT\"Z\r\n", {"AT", "Z"}, past_end},
    {"quoted_then_spaces_then_comma", "\"A\"   ,B", {"A", "B"}, past_end},
    {"quoted_then_line_end", "\"A\"\r\nB", {"A", "B"}, past_end},
    {"quoted_then_two_carriage_returns", "\"A\"\r\rB", {"A", "", "B"}, past_end},
    {"quoted_then_line_feed_starts_next_field", "\"A\"\nB", {"A", "B"}, past_end},
    {"quoted_empty", "\"\",X", {"", "X"}, past_end},
    {"unquoted_quote_is_kept", "AB\"C\"D\r\n", {"AB\"C\"D"}, past_end},
    {"tab_then_quote_cuts_at_second_quote", "\t\"AB\"CD,E", {"AB", "E"}, past_end},
    {"tab_then_unclosed_quote", "\t\"AB CD  ,E", {"AB CD  ", "E"}, past_end},
    {"high_bytes_unchanged", "\x8E\xF9\xFA\r\n", {"\x8E\xF9\xFA"}, past_end},
    {"no_line_end_at_the_end", "1,2", {"1", "2"}, past_end},
    {"empty_file", "", {}, past_end},
    {"spaces_only", "     ", {}, past_end},
    {"spaces_then_line_end_is_an_empty_field", "   \r\n", {""}, past_end},
};

class FieldRules : public SettingsTest, public ::testing::WithParamInterface<FieldCase> {};

// Makes one read per expected value, then one more that has to fail. Cases with no values, such as
// an empty file, skip the loop, so their very first read must give the error.
TEST_P(FieldRules, ReadsValuesInOrder) {
  const FieldCase& c = GetParam();
  write_file("MODEM.INI", c.contents);
  open_settings_file(file);
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    Text value = read_field(file);
    // The copy to std::string keeps embedded NULs and the full length in the comparison. The
    // message counts fields from 1, as `+` binds tighter than `<<`.
    EXPECT_EQ(std::string(value.view()), c.values[i]) << "field " << i + 1;
  }
  // Shows that no field is left over: "1,2" without a line end gives 1 and 2, and the third read
  // fails instead of returning an empty field.
  if (c.error_after) {
    EXPECT_EQ(error_of([&] { read_field(file); }), *c.error_after);
  }
}

// The generator puts the case name into the test name, so one rule can be run alone with a filter
// such as `*quoted_empty`.
INSTANTIATE_TEST_SUITE_P(Settings, FieldRules, ::testing::ValuesIn(field_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes do follow the end marker here, so a reader that merely stopped at it once would return an
// empty field or B on the next call. Closing and opening again starts over at the first byte.
TEST_F(SettingsTest, EndOfDataStaysUntilClosed) {
  write_file("MODEM.INI", "A\x1A,B,C\r\n");
  open_settings_file(file);
  EXPECT_EQ(read_field(file), "A");
  EXPECT_EQ(error_of([&] { read_field(file); }), past_end);
  EXPECT_EQ(error_of([&] { read_field(file); }), past_end);
  close_settings_file(file);
  open_settings_file(file);
  EXPECT_EQ(read_field(file), "A");
}

TEST_F(SettingsTest, FieldsAcrossBlockBoundaries) {
  // A line end split over two blocks, and the end marker as the first byte of a block.
  std::string first(4095, 'A');
  // With blocks of 4096 bytes, the A's fill offsets 0 to 4094, the carriage return is at 4095 and
  // the line feed at 4096, in the next block. "B," takes 4097 and 4098, and 4093 C's run from 4099
  // to 8191. That puts the marker at 8192, the start of the third block, with a D behind it that
  // must not be read.
  std::string contents = first + "\r\nB," + std::string(4096 * 2 - 4095 - 4, 'C') + "\x1A" + "D";
  write_file("MODEM.INI", contents);
  open_settings_file(file);
  EXPECT_EQ(read_field(file), first);
  EXPECT_EQ(read_field(file), "B");
  // 4093 bytes: had the marker been missed, it and the D would make the field two bytes longer.
  EXPECT_EQ(read_field(file).size(), 4096u * 2 - 4095 - 4);
  EXPECT_EQ(error_of([&] { read_field(file); }), past_end);
}

// Reading NEXT afterwards shows that the long line was consumed whole, with no remainder turned
// into a field of its own.
TEST_F(SettingsTest, LongValueIsNotCut) {
  std::string line(300, 'x');
  write_file("MODEM.INI", line + "\r\nNEXT\r\n");
  open_settings_file(file);
  EXPECT_EQ(read_field(file), line);
  EXPECT_EQ(read_field(file), "NEXT");
}

// The longest unquoted field the reader accepts. There is no line end, so the end of the data
// closes the field, and the next read finds nothing.
TEST_F(SettingsTest, FieldOf32766BytesReads) {
  std::string field(32766, 'A');
  write_file("MODEM.INI", field);
  open_settings_file(file);
  EXPECT_EQ(read_field(file), field);
  EXPECT_EQ(error_of([&] { read_field(file); }), past_end);
}

// The file holds 33,766 bytes, more than a field may have, but the 1000 NULs are dropped before
// counting and the remaining 32,766 just fit.
TEST_F(SettingsTest, DroppedBytesDoNotCountTowardTheLimit) {
  std::string contents = std::string(1000, '\0') + std::string(32766, 'A');
  write_file("MODEM.INI", contents);
  open_settings_file(file);
  EXPECT_EQ(read_field(file).size(), 32766u);
}

// One byte over the longest field. The reader's limit is thus one lower than that of `join`, which
// can still produce a text of 32,767 bytes.
TEST_F(SettingsTest, FieldOf32767BytesIsIllegal) {
  write_file("MODEM.INI", std::string(32767, 'A') + "\r\n");
  open_settings_file(file);
  EXPECT_EQ(error_of([&] { read_field(file); }), ErrorKind::illegal_function_call);
}

// In the first field the opening quote and 32,765 A's make 32,766, which fits. In the second the
// quote and 32,766 B's make 32,767, one too many. The closing quote is not counted, or the first
// field would fail as well.
TEST_F(SettingsTest, QuotedFieldTextCountsItsOpeningQuote) {
  write_file("MODEM.INI", "\"" + std::string(32765, 'A') + "\"," + "\"" + std::string(32766, 'B') + "\"");
  open_settings_file(file);
  EXPECT_EQ(read_field(file).size(), 32765u);
  EXPECT_EQ(error_of([&] { read_field(file); }), ErrorKind::illegal_function_call);
}

// The kind of error matters: the length limit has to stop the read long before 4 MiB of text could
// fill the store and give `out_of_string_space` instead.
TEST_F(SettingsTest, HugeFileWithoutSeparatorsIsIllegal) {
  write_file("MODEM.INI", std::string(4 * 1024 * 1024, 'A'));
  open_settings_file(file);
  EXPECT_EQ(error_of([&] { read_field(file); }), ErrorKind::illegal_function_call);
}

// No single field is too long at 30,000 bytes, but the record has to hold its earlier values while
// later ones are read. Together they would need 180,000 bytes, more than the store has room for.
TEST_F(SettingsTest, SixLongFieldsExhaustTheTextStore) {
  std::string contents;
  for (int i = 0; i < 6; ++i) contents += std::string(30000, static_cast<char>('a' + i)) + "\r\n";
  write_file("MODEM.INI", contents);
  EXPECT_EQ(error_of([&] { load_settings(file); }), ErrorKind::out_of_string_space);
}

// --- The two readers ---------------------------------------------------------

TEST_F(SettingsTest, LoadSettingsFillsTheRecordAndCloses) {
  // Fields go into the record by position, so anything after the sixth is ignored, and the file is
  // closed even though data remains in it.
  write_file("MODEM.INI", test::example_settings + "SEVENTH\r\n");
  ModemSettings s = load_settings(file);
  EXPECT_EQ(s.comport, "1");
  EXPECT_EQ(s.sound_off, "NO");
  EXPECT_EQ(s.init_string, "ATZ");
  EXPECT_EQ(s.hangup_string, "ATH0++");
  EXPECT_EQ(s.modem_type, "ZYXEL 14.4 FAX/MODEM");
  EXPECT_EQ(s.baud_rate, "57600");
  EXPECT_FALSE(settings_file_open(file));
}

// Five fields are present, so the read for `baud_rate` runs past the end. A short file is an
// error, not a record with an empty last value.
TEST_F(SettingsTest, LoadSettingsFailsOnFewerThanSixFields) {
  write_file("MODEM.INI", "1\r\nNO\r\nATZ\r\nATH0++\r\nZYXEL\r\n");
  EXPECT_EQ(error_of([&] { load_settings(file); }), past_end);
}

// The first field, "1", is no marker, so `settings_need_editing` closes the file. `load_settings`
// then has to open it anew and see the rewritten contents, which rules out values kept from the
// earlier read.
TEST_F(SettingsTest, EachReaderStartsAtTheFirstByteAndSeesChanges) {
  write_file("MODEM.INI", test::example_settings);
  EXPECT_FALSE(settings_need_editing(file));
  EXPECT_FALSE(settings_file_open(file));
  write_file("MODEM.INI", "2\r\nYES\r\nAT&F\r\nATH\r\nUSR\r\n9600\r\n");
  ModemSettings s = load_settings(file);
  EXPECT_EQ(s.comport, "2");
  EXPECT_EQ(s.baud_rate, "9600");
}

struct MarkerCase {
  const char* name;
  std::string contents;
  // Also the expected open state after the call: a marker leaves the file open for the caller to
  // close.
  bool needs_editing;
};

// A file needs editing when its first field is empty, "change" or "CHANGE"; "Change" does not
// count. The field rules apply first, so the blanks in " change " are trimmed away, but those
// inside quotes stay and spoil the match. With bare line feeds the whole file is one long field
// beginning "1NO", which is no marker.
const MarkerCase marker_cases[] = {
    {"empty_first_field", "\r\n1\r\n", true},
    {"lower_case", "change\r\n", true},
    {"upper_case", "CHANGE\r\n", true},
    {"blanks_around", " change \r\n", true},
    {"ends_at_comma", "change,1\r\n", true},
    {"quoted", "\"change\"\r\n", true},
    {"mixed_case", "Change\r\n", false},
    {"longer_word", "changed\r\n", false},
    {"quoted_with_blanks", "\" change\"\r\n", false},
    {"edited", test::example_settings, false},
    {"bare_line_feeds", "1\nNO\nATZ\nATH0++\nZYXEL 14.4 FAX/MODEM\n57600\n", false},
};

class Markers : public SettingsTest, public ::testing::WithParamInterface<MarkerCase> {};

// One flag serves both checks, because the result and the open state must agree: true means still
// open, false means already closed.
TEST_P(Markers, NeedEditingLeavesFileOpenOnlyForAMarker) {
  const MarkerCase& c = GetParam();
  write_file("MODEM.INI", c.contents);
  EXPECT_EQ(settings_need_editing(file), c.needs_editing);
  EXPECT_EQ(settings_file_open(file), c.needs_editing);
}

INSTANTIATE_TEST_SUITE_P(Settings, Markers, ::testing::ValuesIn(marker_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file without any field differs from one whose first line is empty. "\r\n" gives an empty field
// and so counts as a marker, while nothing at all, or spaces with no line end, is past the end.
TEST_F(SettingsTest, NeedEditingFailsOnEmptyOrBlankFile) {
  for (const char* contents : {"", "    "}) {
    write_file("MODEM.INI", contents);
    EXPECT_EQ(error_of([&] { settings_need_editing(file); }), past_end) << '"' << contents << '"';
    // Makes the second pass start with no file open, whatever state the failed call left.
    close_settings_file(file);
  }
}

// Other tests depend on this: they close without first asking whether the open succeeded.
TEST_F(SettingsTest, CloseWhenNotOpenDoesNothing) {
  EXPECT_FALSE(settings_file_open(file));
  close_settings_file(file);
  EXPECT_FALSE(settings_file_open(file));
}

// --- Finding and opening the file --------------------------------------------

TEST_F(SettingsTest, MissingFileIsNotFound) {
  // One name is longer than MODEM.INI and one shorter. Neither may match, so the whole name has to
  // be compared, not a prefix.
  write_file("MODEM.INI.BAK", test::example_settings);
  write_file("MODEM.IN", test::example_settings);
  EXPECT_EQ(error_of([&] { open_settings_file(file); }), ErrorKind::file_not_found);
  // Both readers pass on the error from opening unchanged.
  EXPECT_EQ(error_of([&] { settings_need_editing(file); }), ErrorKind::file_not_found);
  EXPECT_EQ(error_of([&] { load_settings(file); }), ErrorKind::file_not_found);
  EXPECT_FALSE(settings_file_open(file));
}

TEST_F(SettingsTest, NameMatchesWithoutRegardToCase) {
  write_file("modem.Ini", "lower\r\n");
  open_settings_file(file);
  EXPECT_EQ(read_field(file), "lower");
}

// In byte order the all-capitals name also comes before its other spellings, because ASCII
// capitals have lower values than small letters. The two rules therefore cannot disagree about the
// winner.
TEST_F(SettingsTest, ExactNameWinsOverOtherSpellings) {
  write_file("modem.ini", "lower\r\n");
  write_file("MODEM.INI", "exact\r\n");
  write_file("MODEM.INi", "mixed\r\n");
  open_settings_file(file);
  EXPECT_EQ(read_field(file), "exact");
}

// MODEM.inI wins at its second byte, where 'O' (0x4F) is below the 'o' (0x6F) of the others. It is
// created third, so neither the first nor the last file written would give the right answer.
TEST_F(SettingsTest, FirstSpellingInByteOrderWins) {
  write_file("modem.ini", "lower\r\n");
  write_file("Modem.Ini", "title\r\n");
  write_file("MODEM.inI", "upper\r\n");
  write_file("Modem.INI", "other\r\n");
  open_settings_file(file);
  EXPECT_EQ(read_field(file), "upper");
}

// Neither name differs from MODEM.INI by ASCII case alone: one has two extra high bytes before the
// dot, the other an underscore in its place.
TEST_F(SettingsTest, OnlyAsciiLettersFold) {
  write_file("MODEM\xC3\x8E.INI", "accented\r\n");
  write_file("MODEM_INI", "underscore\r\n");
  EXPECT_EQ(error_of([&] { open_settings_file(file); }), ErrorKind::file_not_found);
}

// The name itself is in the directory, but opening follows the link and its target does not exist,
// so the result is the same as for no file.
TEST_F(SettingsTest, DanglingLinkIsNotFound) {
  ASSERT_EQ(symlink("nowhere", "MODEM.INI"), 0);
  EXPECT_EQ(error_of([&] { open_settings_file(file); }), ErrorKind::file_not_found);
}

// Tried under the exact name and then under another spelling, since the two are found by different
// routes.
TEST_F(SettingsTest, DirectoryNamedLikeTheFileIsRefused) {
  ASSERT_EQ(mkdir("MODEM.INI", 0755), 0);
  EXPECT_EQ(error_of([&] { open_settings_file(file); }), ErrorKind::path_file_access_error);
  EXPECT_FALSE(settings_file_open(file));
  // The exact name has to go first, or it would win again and the lower-case directory would not
  // be tried.
  ASSERT_EQ(rmdir("MODEM.INI"), 0);
  ASSERT_EQ(mkdir("modem.ini", 0755), 0);
  EXPECT_EQ(error_of([&] { open_settings_file(file); }), ErrorKind::path_file_access_error);
}

// A FIFO with no writer would hold the open for ever, and /dev/zero gives
// NULs (which the reader drops) without end: neither is a file to read.
TEST_F(SettingsTest, OnlyAPlainFileIsRead) {
  ASSERT_EQ(mkfifo("MODEM.INI", 0644), 0);
  EXPECT_EQ(error_of([&] { open_settings_file(file); }), ErrorKind::path_file_access_error);
  EXPECT_FALSE(settings_file_open(file));
  // Removed so that the exact name does not win over the `modem.ini` links that follow.
  ASSERT_EQ(unlink("MODEM.INI"), 0);
  // /dev/null would look like an empty file if it were read, giving `past_end`; the access error
  // shows it is refused at opening.
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(symlink(device, "modem.ini"), 0);
    EXPECT_EQ(error_of([&] { settings_need_editing(file); }), ErrorKind::path_file_access_error);
    EXPECT_FALSE(settings_file_open(file));
    ASSERT_EQ(unlink("modem.ini"), 0);
  }
  // A link to a plain file is read as the file.
  write_file("settings.txt", test::example_settings);
  ASSERT_EQ(symlink("settings.txt", "MODEM.INI"), 0);
  // `test::returned` is the outcome of an operation that ended without an error, so the outer
  // check catches a failed load and the inner one a wrong value.
  EXPECT_EQ(error_of([&] { EXPECT_EQ(load_settings(file).modem_type.view(), "ZYXEL 14.4 FAX/MODEM"); }),
            test::returned);
}

// Runs `operation` with the file-system identity of an ordinary user, so that
// permissions hold even when the tests run as root (a non-zero fsuid drops the
// capabilities that override them).
template <class Operation>
void as_ordinary_user(Operation operation) {
  // Without root there is nothing to switch, as permissions already apply to the process.
  // `operation` has to return normally for the identity to be put back.
  bool root = geteuid() == 0;
  if (root) setfsuid(65534);
  operation();
  if (root) setfsuid(0);
}

TEST_F(SettingsTest, UnreadableFileIsRefused) {
  // Lets the ordinary user pass through the directory whatever mode it was created with, so that
  // the refusal comes from the file's own mode.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  write_file("MODEM.INI", test::example_settings);
  ASSERT_EQ(chmod("MODEM.INI", 0), 0);
  test::StepEnd code;
  as_ordinary_user([&] { code = error_of([&] { open_settings_file(file); }); });
  EXPECT_EQ(code, ErrorKind::path_file_access_error);
}

TEST_F(SettingsTest, UnlistableDirectoryIsUnavailable) {
  // Without read permission the directory cannot be searched for other spellings.
  write_file("modem.ini", test::example_settings);
  // Mode 0311 gives search permission to all and read permission to none. Looking up MODEM.INI
  // therefore works and finds nothing, but the listing that would reveal modem.ini is denied. The
  // result is not File not found, because the reader cannot tell whether another spelling exists.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0311), 0);
  test::StepEnd code;
  as_ordinary_user([&] { code = error_of([&] { open_settings_file(file); }); });
  EXPECT_EQ(code, ErrorKind::device_unavailable);
}

// The same directory mode as in the test before, but opening a file by its known name takes search
// permission alone. The exact name must therefore be tried before any listing.
TEST_F(SettingsTest, ExactNameNeedsNoListing) {
  write_file("MODEM.INI", test::example_settings);
  // Makes the file readable for the ordinary user under any umask.
  ASSERT_EQ(chmod("MODEM.INI", 0644), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0311), 0);
  // Starts as the wrong answer, so the check passes only if the call really returned false.
  bool edit = true;
  as_ordinary_user([&] { edit = settings_need_editing(file); });
  EXPECT_FALSE(edit);
}

// The process stays in a directory that no longer exists. This has to be told apart from a
// directory that exists but lacks the file, which gives `file_not_found`.
TEST_F(SettingsTest, RemovedCurrentDirectoryIsPathNotFound) {
  std::string gone = dir_.file("gone");
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_EQ(error_of([&] { open_settings_file(file); }), ErrorKind::path_not_found);
}

TEST_F(SettingsTest, ReadFailureIsAccessError) {
  // Reading process memory at offset 0 fails with EIO.
  ASSERT_EQ(symlink("/proc/self/mem", "MODEM.INI"), 0);
  // The error under test must come from reading, so the open has to succeed first. Where it does
  // not, the case is skipped.
  if (error_of([&] { open_settings_file(file); }) != test::returned) GTEST_SKIP() << "no /proc/self/mem here";
  EXPECT_EQ(error_of([&] { read_field(file); }), ErrorKind::path_file_access_error);
}

TEST_F(SettingsTest, TooManyOpenFilesIsNotFound) {
  write_file("MODEM.INI", test::example_settings);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // `open` returns the lowest free descriptor, so this finds the first number not in use. It is
  // closed again at once to leave that number free.
  int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = saved;
  // Descriptors must be below the soft limit. If 0 to 4 are in use, the limit becomes 5 and the
  // next open fails with EMFILE. The hard limit is unchanged, so the soft one can be raised again
  // without privileges.
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  test::StepEnd code = error_of([&] { open_settings_file(file); });
  // Put back before the check, so that reporting a failure, or a later test, can open files again.
  // MODEM.INI does exist here: the error stands for the lack of descriptors.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(code, ErrorKind::file_not_found);
}

// --- Through the host ---------------------------------------------------------

// The reader reaches the file only through the host: served from memory, with
// nothing on disk, it is opened, read in blocks and closed there.
TEST_F(SettingsTest, FileIsReadThroughTheHost) {
  test::FakeHost memory;
  memory.terminal = false;
  // From here to the end of the test the reader uses `memory` instead of the fixture's host.
  // `memory` is declared first so that it outlives the scope.
  RunScope scope(memory);
  const std::string long_value(5000, 'L');  // more than one block
  memory.add_file("Modem.ini", long_value + "\r\n" + test::example_settings);
  ModemSettings s = load_settings(file);
  EXPECT_EQ(s.comport, long_value);
  // The long value takes the first place and moves the example fields down by one, so the sixth
  // field read is the modem type and "57600" is left unread.
  EXPECT_EQ(s.baud_rate, "ZYXEL 14.4 FAX/MODEM");
  EXPECT_TRUE(memory.open_files.empty()) << "load_settings left the host's file open";
  memory.add_file("Modem.ini", "change\r\n");
  EXPECT_TRUE(settings_need_editing(file));
  // The marker keeps the file open, and the host must see exactly that one. It is the later close
  // that releases it.
  EXPECT_EQ(memory.open_files.size(), 1u);
  close_settings_file(file);
  EXPECT_TRUE(memory.open_files.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "a file was written to the working directory";
}

// Files in memory are found under the same spellings as files on disk.
struct SpellingCase {
  // Also part of a directory name below, so it must be unique and valid as a file name.
  const char* name;
  std::vector<std::string> files;  // each holds its own name as the first field
  const char* opened;              // the one read, or nullptr for File not found
};

const SpellingCase spelling_cases[] = {
    {"exact", {"MODEM.INI"}, "MODEM.INI"},
    {"other_case", {"modem.Ini"}, "modem.Ini"},
    {"exact_wins", {"modem.ini", "MODEM.INI", "MODEM.INi"}, "MODEM.INI"},
    {"first_in_byte_order", {"modem.ini", "Modem.Ini", "MODEM.inI", "Modem.INI"}, "MODEM.inI"},
    {"only_ascii_letters_fold", {"MODEM\xC3\x8E.INI", "MODEM_INI"}, nullptr},
    {"longer_and_shorter_names", {"MODEM.INI.BAK", "MODEM.IN"}, nullptr},
};

// Runs the table once against the disk and once against memory. Each file holds its own name, so
// the first field read tells which spelling was opened.
TEST_F(SettingsTest, MemoryAndDiskFindTheSameSpelling) {
  for (const SpellingCase& c : spelling_cases) {
    for (bool in_memory : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_memory ? " in memory" : " on disk"));
      // A new host for each pass, so files added to memory for one case are gone in the next.
      test::FakeHost host;
      host.terminal = false;
      if (!in_memory) host.use_real_directory();
      RunScope scope(host);
      // Each pass gets its own directory, such as "exact_disk" and "exact_memory"; in a shared
      // one, files from earlier cases could win.
      const std::string sub = dir_.file(c.name) + (in_memory ? "_memory" : "_disk");
      ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
      ASSERT_EQ(chdir(sub.c_str()), 0);
      for (const std::string& name : c.files) {
        if (in_memory) host.add_file(name, name + "\r\n");
        else write_file(name, name + "\r\n");
      }
      std::string read;
      test::StepEnd code = error_of([&] {
        open_settings_file(file);
        read = std::string(read_field(file).view());
      });
      // Done while `host` is still the current one, and harmless where the open failed.
      close_settings_file(file);
      if (c.opened) {
        EXPECT_EQ(code, test::returned);
        EXPECT_EQ(read, c.opened);
      } else {
        EXPECT_EQ(code, ErrorKind::file_not_found);
      }
      // Leaves the pass's directory, so the next pass starts from the scratch directory again.
      ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
  }
}

// Host error numbers that a test cannot bring about on a local file system.
TEST(SettingsErrorMapping, HostErrorsMapToTheirKinds) {
  EXPECT_EQ(file_error(open_outcome(ENOENT)), ErrorKind::file_not_found);
  EXPECT_EQ(file_error(open_outcome(EMFILE)), ErrorKind::file_not_found);
  EXPECT_EQ(file_error(open_outcome(ENFILE)), ErrorKind::file_not_found);
  EXPECT_EQ(file_error(open_outcome(ENXIO)), ErrorKind::file_not_found);
  EXPECT_EQ(file_error(open_outcome(EACCES)), ErrorKind::path_file_access_error);
  EXPECT_EQ(file_error(open_outcome(EPERM)), ErrorKind::path_file_access_error);
  EXPECT_EQ(file_error(open_outcome(EISDIR)), ErrorKind::path_file_access_error);
  EXPECT_EQ(file_error(open_outcome(EBUSY)), ErrorKind::permission_denied);
  EXPECT_EQ(file_error(open_outcome(ETXTBSY)), ErrorKind::permission_denied);
  EXPECT_EQ(file_error(open_outcome(EWOULDBLOCK)), ErrorKind::permission_denied);
  EXPECT_EQ(file_error(open_outcome(ENOMEM)), ErrorKind::out_of_memory);
  EXPECT_EQ(file_error(directory_outcome(ENOENT)), ErrorKind::path_not_found);
  EXPECT_EQ(file_error(directory_outcome(EACCES)), ErrorKind::device_unavailable);
  EXPECT_EQ(file_error(directory_outcome(EIO)), ErrorKind::device_unavailable);
  EXPECT_EQ(file_error(directory_outcome(ENOMEM)), ErrorKind::out_of_memory);
  // Running out of descriptors gives the same kind here as for an open, unlike ENOENT and EACCES.
  EXPECT_EQ(file_error(directory_outcome(EMFILE)), ErrorKind::file_not_found);
  EXPECT_EQ(file_error(read_outcome(EIO)), ErrorKind::path_file_access_error);
  EXPECT_EQ(file_error(read_outcome(EISDIR)), ErrorKind::path_file_access_error);
  EXPECT_EQ(file_error(read_outcome(EAGAIN)), ErrorKind::permission_denied);
}

}  // namespace
}  // namespace dialfrag
