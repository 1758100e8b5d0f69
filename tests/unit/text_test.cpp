// Text values: the 32,767-byte limit of a join, the fixed store, byte-exact
// equality, and the two texts made of the command line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/console_test.h"
#include "support/endings.h"
#include "support/fake_host.h"
#include "text/command_tail.h"
#include "text/text.h"

namespace dialfrag {
namespace {

using test::error_of;
using TextTest = test::NoTerminalTest;

// 32,000 and 767 bytes make exactly the limit. Index 31999 is the last byte of the left part and
// 32000 the first of the right, so nothing is lost or doubled at the seam.
TEST_F(TextTest, JoinUpTo32767Bytes) {
  Text left(std::string(32000, 'a'));
  Text joined = join(left, std::string(767, 'b'));
  EXPECT_EQ(joined.size(), 32767u);
  EXPECT_EQ(joined[31999], 'a');
  EXPECT_EQ(joined[32000], 'b');
  EXPECT_EQ(join(Text(), Text()), "");
}

// First one byte too many in total, then a left part that is over the limit by itself, which an
// empty right part does not excuse.
TEST_F(TextTest, JoinOver32767BytesIsIllegal) {
  Text left(std::string(32000, 'a'));
  EXPECT_EQ(error_of([&] { join(left, std::string(768, 'b')); }), ErrorKind::illegal_function_call);
  EXPECT_EQ(error_of([&] { join(Text(std::string(32768, 'x')), ""); }), ErrorKind::illegal_function_call);
}

// A copy is charged in full and a move costs nothing. After the truncation `a` has 1000 bytes and
// `c` 10; the assignment frees the old 1000 and charges 11 for each text, 22 in all.
TEST_F(TextTest, StoreChargesAndReleases) {
  {
    Text a(std::string(1000, 'a'));
    EXPECT_EQ(text_store_used(), store_baseline + 1000);
    Text b = a;
    EXPECT_EQ(text_store_used(), store_baseline + 2000);
    Text c = std::move(b);
    EXPECT_EQ(text_store_used(), store_baseline + 2000);
    c.truncate(10);
    EXPECT_EQ(text_store_used(), store_baseline + 1010);
    c.push_back('x');
    EXPECT_EQ(text_store_used(), store_baseline + 1011);
    a = c;
    EXPECT_EQ(text_store_used(), store_baseline + 22);
  }
  EXPECT_EQ(text_store_used(), store_baseline);
}

// The store may be filled to its last byte; the next byte fails. A failed `push_back` leaves the
// text as it was, and a new text or a copy of a single byte fails too.
TEST_F(TextTest, FullStoreIsOutOfStringSpace) {
  std::size_t room = text_store_budget - text_store_used();
  Text most(std::string(room - 1, 'a'));
  Text last;
  last.push_back('z');
  EXPECT_EQ(text_store_used(), text_store_budget);
  EXPECT_EQ(error_of([&] { last.push_back('y'); }), ErrorKind::out_of_string_space);
  EXPECT_EQ(last, "z");
  EXPECT_EQ(error_of([] { Text another("b"); }), ErrorKind::out_of_string_space);
  EXPECT_EQ(error_of([&] { Text copy = last; }), ErrorKind::out_of_string_space);
}

TEST_F(TextTest, JoinWithoutRoomIsOutOfStringSpace) {
  Text big(std::string(30000, 'a'));
  std::size_t room = text_store_budget - text_store_used();
  // Leaves 100 bytes free. The join needs 30,004, which is within the length limit, so the lack of
  // room is the sole cause of the error.
  Text filler(std::string(room - 100, 'f'));
  EXPECT_EQ(error_of([&] { join(big, "tail"); }), ErrorKind::out_of_string_space);
}

// Length counts and a NUL is an ordinary byte, so "a\0" differs from "a". The explicit sizes are
// needed because a plain literal would end at its first NUL.
TEST_F(TextTest, EqualityIsByteExact) {
  EXPECT_TRUE(Text("abc") == Text("abc"));
  EXPECT_FALSE(Text("abc") == Text("ABC"));
  EXPECT_FALSE(Text("abc") == Text("abc "));
  EXPECT_FALSE(Text(" abc") == "abc");
  EXPECT_TRUE(Text(std::string("a\0b", 3)) == std::string_view("a\0b", 3));
  EXPECT_FALSE(Text(std::string("a\0b", 3)) == std::string_view("a\0c", 3));
  EXPECT_FALSE(Text(std::string("a\0", 2)) == "a");
  EXPECT_FALSE(Text("\x8E") == "\x84");
  EXPECT_TRUE(Text() == "");
}

// Arguments are joined by one space and ASCII letters become capitals. Leading spaces go, but a
// leading tab and trailing spaces stay. A carriage return ends the text, so "-q\rc" gives "-Q",
// and 200 letters are cut to 126.
TEST(CommandTail, NormalisesTheArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"-d"}, "-D"},
      {{"-d", "5551234"}, "-D 5551234"},
      {{"   -t"}, "-T"},
      {{"\t-t"}, "\t-T"},
      {{"-d "}, "-D "},
      {{"-q\rc"}, "-Q"},
      {{"\x8e\xe4"}, "\x8e\xe4"},
      {{std::string(200, 'a')}, std::string(126, 'A')},
  };
  test::FakeHost fake;
  RunScope scope(fake);
  for (const Case& c : cases) EXPECT_EQ(command_tail(c.args).view(), c.tail) << testing::PrintToString(c.args);
}

TEST(ToLower, FoldsOnlyAsciiCapitals) {
  test::FakeHost fake;
  RunScope scope(fake);
  EXPECT_EQ(to_lower(std::string_view("-DQ")).view(), "-dq");
  // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so a range check that is off by one at
  // either end would change them.
  EXPECT_EQ(to_lower(std::string_view("\x8e@[Z")).view(), "\x8e@[z");
  EXPECT_EQ(to_lower(std::string_view("")).view(), "");
}

}  // namespace
}  // namespace dialfrag
