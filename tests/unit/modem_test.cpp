// The modem command channel, the built-in interpreter and the serial ports,
// the preparation commands and the status bar, run in-process on the fake
// host; serial ports are real files and pseudo-terminals.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "modem/command_channel.h"
#include "modem/interpreter.h"
#include "modem/preparation.h"
#include "modem/serial_port.h"
#include "support/console_test.h"
#include "support/endings.h"
#include "support/fake_host.h"
#include "support/line_modes.h"
#include "support/screen_texts.h"
#include "support/serial_pty.h"
#include "support/temp_dir.h"

namespace dialfrag {
namespace {

using namespace test;  // the fake host, the screen rows, the ports and the directories

using Lines = std::vector<std::string>;

// MODEM.INI and the ports' transcripts are real files of a scratch directory.
class ModemTest : public ConsoleTest {
 protected:
  // The base setup runs first and the real scratch directory is switched on after it, so that file
  // access in these tests goes to the disk.
  void configure_host() override {
    ConsoleTest::configure_host();
    fake.use_real_directory();
  }
  // Serves both ways: tests put MODEM.INI here, and the files written for the ports are read back
  // from here.
  WorkingDir dir;
  // Passed to every command of a test, since it keeps the first failure across commands. A test
  // that needs a fresh record makes its own ModemLines instead.
  ModemLines modem_lines;
};

// --- The command line ---------------------------------------------------

TEST_F(ModemTest, CommandLinesAreFormedExactlyAndHandedOver) {
  // The recorder stands in as the interpreter, so each command line is captured as the child would
  // receive it and nothing is written to a port.
  fake.use_recorder();
  struct Case {
    std::string command, comport, line;
  } cases[] = {
      {"ATZ", "1", "ECHO ATZ>COM1"},
      {"", "1", "ECHO >COM1"},
      {"ATZ", "", "ECHO ATZ>COM"},
      {"ATZ", "5", "ECHO ATZ>COM5"},
      {"ATZ", "01", "ECHO ATZ>COM01"},
      {"ATDT555 1234", "1", "ECHO ATDT555 1234>COM1"},
      {"ATDT555-1234", "2", "ECHO ATDT555-1234>COM2"},
      {"ATDT5>x|y<z;&`$(id)` \"q\" %P%", "1", "ECHO ATDT5>x|y<z;&`$(id)` \"q\" %P%>COM1"},
      {std::string(114, 'A'), "1", "ECHO " + std::string(114, 'A') + ">COM1"},
  };
  // The port text is appended after COM as it stands, even when empty or "01", and shell
  // characters in the command pass through unquoted. The lines are compared as one list at the
  // end, so their order counts too.
  Lines expected;
  for (const Case& c : cases) {
    send_modem_command(console, modem_lines, Text(c.command), Text(c.comport));
    expected.push_back(c.line);
  }
  EXPECT_EQ(fake.recorded_lines(), expected);
  // The last case sits exactly on the limit: 5 bytes of "ECHO ", 114 of the command and 5 of
  // ">COM1" make 124. Keep it last in the table, because this check looks at the last recorded
  // line.
  EXPECT_EQ(fake.recorded_lines().back().size(), max_shell_line);
}

// The limit applies to the whole line, not to the command: 115 + 10 is 125, one too many, and 114
// bytes fail as well once the port is "01", since ">COM01" takes 6 bytes instead of 5.
TEST_F(ModemTest, OverlongLineFailsBeforeAnythingRuns) {
  fake.use_recorder();
  struct Case {
    std::size_t command_length;
    std::string comport;
  } cases[] = {{115, "1"}, {114, "01"}, {5000, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command_length) + " bytes to COM" + c.comport);
    restart_console();
    // Counted after the restart, so that only a hand-over made by the command itself could change
    // the number.
    int raw_entries = fake.raw_entries;
    EXPECT_EQ(error_of([&] {
                send_modem_command(console, modem_lines, Text(std::string(c.command_length, 'A')), Text(c.comport));
              }),
              ErrorKind::illegal_function_call);
    EXPECT_TRUE(fake.children.empty());
    EXPECT_EQ(fake.raw_entries, raw_entries) << "the keyboard was handed over";
  }
  restart_console();
  // The same limit holds for a ready-made line: 125 bytes are one above the 124 allowed.
  EXPECT_EQ(error_of([&] { run_shell_command(console, modem_lines, Text(std::string(125, 'x'))); }),
            ErrorKind::illegal_function_call);
  EXPECT_TRUE(fake.children.empty());
}

// The filler leaves 12 bytes of the text store. The two arguments need 11 for "ATDT5551234" and 1
// for "1", which uses them up, so joining them into the longer line has no room. The filler has to
// stay alive during the call, hence the inner block.
TEST_F(ModemTest, FullTextStoreFailsWhileTheLineIsFormed) {
  fake.use_recorder();
  StepEnd end;
  {
    Text filler(std::string(text_store_budget - text_store_used() - 12, 'f'));
    end = error_of([&] { send_modem_command(console, modem_lines, Text("ATDT5551234"), Text("1")); });
  }
  EXPECT_EQ(end, ErrorKind::out_of_string_space);
  EXPECT_TRUE(fake.children.empty());
}

// With no text there is no /C either: the child gets its program name and nothing more.
TEST_F(ModemTest, EmptyLineGivesAnEmptyTail) {
  fake.use_recorder();
  run_shell_command(console, modem_lines, Text(""));
  ASSERT_EQ(fake.children.size(), 1u);
  EXPECT_EQ(fake.children[0], (std::vector<std::string>{"/bin/rec"}));
}

// --- Finding the interpreter ----------------------------------------------

TEST_F(ModemTest, InterpreterIsTheFirstComspecEntryByteForByte) {
  // The name must be exactly COMSPEC in capitals and be followed by "=". The value runs from the
  // first "=" to the end of the entry, so "/bin/a=b" stays whole. An empty value still counts as
  // an entry and does not fall back to the built-in interpreter.
  struct Case {
    std::vector<std::string> env;
    const char* program;  // null: the built-in interpreter, no child
  } cases[] = {
      {{"PATH=/bin", "COMSPEC=/bin/first", "COMSPEC=/bin/second"}, "/bin/first"},
      {{"COMSPEC=/bin/a=b"}, "/bin/a=b"},
      {{"COMSPEC="}, ""},  // names no program: a child that cannot be started
      {{"comspec=/bin/lower"}, nullptr},
      {{"Comspec=/bin/mixed"}, nullptr},
      {{"COMSPECX=/bin/longer"}, nullptr},
      {{"XCOMSPEC=/bin/prefixed"}, nullptr},
      {{"COMSPEC"}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    fake.children.clear();
    fake.set_environment(c.env);
    // NUL is a target the built-in interpreter refuses, so the cases without a child leave no port
    // file behind.
    run_shell_command(console, modem_lines, Text("ECHO ATZ>NUL"));
    if (c.program) {
      ASSERT_EQ(fake.children.size(), 1u);
      // The line travels as a single argument after /C; it is not split at its blanks.
      EXPECT_EQ(fake.children[0], (std::vector<std::string>{c.program, "/C", "ECHO ATZ>NUL"}));
    } else {
      EXPECT_TRUE(fake.children.empty());
    }
  }
}

// --- Handing the console over ----------------------------------------------

TEST_F(ModemTest, ConsoleIsHandedToTheChildAndTakenBack) {
  fake.use_recorder();
  print_line(console, "before");
  print_text(console, "ab");
  // The expectations below sit in a callback and would pass unnoticed if no child were started;
  // the flag proves that they ran.
  bool checked = false;
  fake.on_child = [&](const std::vector<std::string>&) {
    checked = true;
    EXPECT_FALSE(fake.raw) << "the terminal is in its own mode while the child runs";
    EXPECT_TRUE(console.screen.cursor_visible);
    EXPECT_EQ(console.screen.cursor_shape, CursorShape::underline);
    // One full line and then "ab" put the print position at row 2, column 3, and the system cursor
    // must stand there for the child's own output to continue the text.
    EXPECT_EQ(console.screen.sys_row, 2);
    EXPECT_EQ(console.screen.sys_col, 3);
    // Everything drawn so far has reached the terminal, the cursor shown as
    // an underline.
    EXPECT_NE(fake.terminal_out.find("before"), std::string::npos);
    EXPECT_NE(fake.terminal_out.find("\x1b[3 q"), std::string::npos);
    // Only the last switch in each direction matters: the final "show cursor" must come after the
    // final "hide cursor". A missing hide gives npos, the largest value, so it needs its own test
    // before the comparison.
    std::size_t shown = fake.terminal_out.rfind("\x1b[?25h");
    std::size_t hidden = fake.terminal_out.rfind("\x1b[?25l");
    EXPECT_NE(shown, std::string::npos);
    EXPECT_TRUE(hidden == std::string::npos || hidden < shown);
  };
  send_modem_command(console, modem_lines, Text("ATZ"), Text("1"));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(fake.raw);
  EXPECT_FALSE(console.screen.cursor_visible);
  EXPECT_EQ(console.row, 2);
  EXPECT_EQ(console.col, 3);
  // Printing goes on directly behind "ab", which shows that the hand-over moved neither the
  // position nor the text.
  print_line(console, "c");
  EXPECT_EQ(screen_text(console, 2), "abc");
}

TEST_F(ModemTest, PrintPositionBecomesWhereTheChildLeftTheCursor) {
  fake.stdin_console = true;  // a terminal that is the keyboard may be asked
  fake.use_recorder();
  // Reports inside rows 1 to 24 are taken as they are. A row of 25 or more becomes row 24, column
  // 1 after one scroll. With no report the position stays at row 3, column 4, behind "abc".
  struct Case {
    std::string report;  // what the terminal answers after the child
    int row, col;
    bool scrolled;
  } cases[] = {
      {"\x1b[12;7R", 12, 7, false},
      {"\x1b[24;80R", 24, 80, false},
      {"\x1b[25;1R", 24, 1, true},    // below the text window: a line end
      {"\x1b[40;100R", 24, 1, true},  // a taller, wider terminal: its last row
      {"", 3, 4, false},              // no answer: the place of the hand-over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("report " + ::testing::PrintToString(c.report));
    restart_console();
    fake.type("\x1b[?1;2c");  // the terminal answers the start-up fence
    clear_screen(console);
    print_line(console, "top");
    // The blank second row makes a scroll visible: after one scroll it is row 1, so row 1 reads ""
    // instead of "top".
    print_line(console, "");
    print_text(console, "abc");
    fake.on_child = [&](const std::vector<std::string>&) {
      // The answer comes after the question, which is asked once the child has ended.
      if (!c.report.empty()) fake.type(c.report, 1);
    };
    Nanos before = fake.clock;
    send_modem_command(console, modem_lines, Text("ATZ"), Text("1"));
    EXPECT_EQ(console.row, c.row) << c.report;
    EXPECT_EQ(console.col, c.col) << c.report;
    EXPECT_EQ(screen_text(console, 1), c.scrolled ? "" : "top") << c.report;
    // ESC [ 6 n is the terminal's cursor position request; the reports in the table are answers in
    // its format.
    EXPECT_NE(fake.terminal_out.find("\x1b[6n"), std::string::npos);
    EXPECT_LT(fake.clock - before, 1'000'000'000) << "a silent terminal costs a short wait only";
  }
}

// The cursor report arrives in the same input stream as the keys, between "k" and "j". It has to
// be taken out of the stream without losing or reordering the keys on either side.
TEST_F(ModemTest, KeysTypedWhileTheChildRanAreKept) {
  fake.stdin_console = true;
  restart_console();
  fake.use_recorder();
  fake.type("\x1b[?1;2c");
  // "k" is typed while the child runs; the answer to the question asked after
  // it, and "j", come later.
  fake.on_child = [&](const std::vector<std::string>&) {
    fake.type("k");
    fake.type("\x1b[5;1Rj", 1);
  };
  send_modem_command(console, modem_lines, Text("ATA"), Text("1"));
  EXPECT_EQ(console.row, 5);
  EXPECT_EQ(poll_key(console), "k");
  EXPECT_EQ(poll_key(console), "j");
}

// A child that could not be started is still recorded as one attempt, so each case expects one
// entry. The spawn status alone decides the ending: no memory and cannot start give different
// errors, and a child that ran gives none.
TEST_F(ModemTest, ChildThatCannotStartFailsAfterTheConsoleIsBack) {
  fake.use_recorder();
  struct Case {
    SpawnStatus status;
    StepEnd end;
  } cases[] = {{SpawnStatus::no_memory, error_ending(ErrorKind::out_of_memory)},
               {SpawnStatus::cannot_start, error_ending(ErrorKind::illegal_function_call)},
               {SpawnStatus::ran, returned}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.end));
    restart_console();
    fake.children.clear();
    fake.spawn_result = c.status;
    bool raw_at_end = false;
    StepEnd end = error_of([&] {
      send_modem_command(console, modem_lines, Text("ATZ"), Text("1"));
      // Reached only when the command returns normally; an error leaves the step before this line.
      // That is why the value is checked only for the case that does not end.
      raw_at_end = fake.raw;
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(fake.children.size(), 1u);
    if (!c.end.ended) {
      EXPECT_TRUE(raw_at_end);
    }
  }
}

// Row 25 lies below the text window of rows 1 to 24. After a command the position must be back
// inside it, so the window scrolls by one and printing goes on at row 24, column 1, whichever
// interpreter ran.
TEST_F(ModemTest, CursorLeftOnRow25GivesALineEnd) {
  for (bool child : {true, false}) {
    SCOPED_TRACE(child ? "an interpreter" : "the built-in interpreter");
    if (child) fake.use_recorder();
    else fake.use_builtin(dir.path());
    clear_screen(console);
    print_line(console, "top");
    move_cursor(console, 25, 7);
    send_modem_command(console, modem_lines, Text("ATZ"), Text("1"));
    EXPECT_EQ(console.row, 24);
    EXPECT_EQ(console.col, 1);
    EXPECT_EQ(screen_text(console, 1), "") << "the text window scrolled";
  }
}

// --- The built-in interpreter ---------------------------------------------

TEST_F(ModemTest, BuiltinWritesTheTextAndCrLfToTheNamedPort) {
  // The line is split at its last ">", so "ATDT5>COM2>COM1" sends "ATDT5>COM2" to COM1. Just one
  // blank after ECHO is dropped and a second one belongs to the text. Port names match in either
  // case, and the bytes are not interpreted or converted.
  fake.use_builtin(dir.path());
  struct Case {
    std::string line, file, bytes;
  } cases[] = {
      {"ECHO ATZ>COM1", "com1", "ATZ\r\n"},
      {"ECHO ATM0>com2", "com2", "ATM0\r\n"},
      {"ECHO 57600>Com3", "com3", "57600\r\n"},
      {"ECHO >cOM4", "com4", "\r\n"},
      {"ECHO ATDT5>COM2>COM1", "com1", "ATDT5>COM2\r\n"},
      {"ECHO  ATDT 555;rm -f x|y<z&`id`$HOME \"\" %PATH% ^>COM1", "com1",
       " ATDT 555;rm -f x|y<z&`id`$HOME \"\" %PATH% ^\r\n"},
      {"ECHO \x01\xe4\t\x7f>COM1", "com1", "\x01\xe4\t\x7f\r\n"},
  };
  for (const Case& c : cases) {
    // Several cases share com1, and each command appends. The earlier content is read first so
    // that the check covers both the old bytes and the new ones.
    std::string before = dir.read(c.file);
    run_shell_command(console, modem_lines, Text(c.line));
    EXPECT_EQ(dir.read(c.file), before + c.bytes) << c.line;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"com1", "com2", "com3", "com4"}));
  EXPECT_EQ(screen_text(console, 1), "") << "nothing shown";
  EXPECT_TRUE(fake.children.empty());
}

TEST_F(ModemTest, BuiltinCreatesAMissingTranscriptAsAPlainFile) {
  fake.use_builtin(dir.path());
  // A fixed mask makes the expected mode independent of the environment: 0666 without the bits of
  // 022 is 0644. The mask belongs to the whole process, so the old one is put back straight after
  // the command.
  mode_t mask = ::umask(022);
  run_shell_command(console, modem_lines, Text("ECHO ATZ>COM1"));
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat((dir.path() + "/com1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A line the built-in interpreter refuses writes nothing. On a terminal its
// message goes to row 25, so that the program's rows keep their text; without
// one it is printed as an interpreter prints it. Either way the ending tells
// (64, "Bad file name").
TEST_F(ModemTest, BuiltinRefusesOtherTargetsAndShapesWithAMessage) {
  fake.use_builtin(dir.path());
  // The target is all the text behind the last ">", so a trailing blank or a path makes it a
  // different name. The word ECHO must be in capitals and followed by a blank, although port names
  // may be in lower case. The status column is the message as row 25 shows it, at most 80
  // characters.
  struct Case {
    std::string line, message, status;
  } cases[] = {
      {"ECHO ATZ>COM5", "Cannot write to COM5: not a serial port (COM1 to COM4)",
       "COM5: not a serial port (COM1 to COM4)"},
      {"ECHO ATZ>COM01", "Cannot write to COM01: not a serial port (COM1 to COM4)",
       "COM01: not a serial port (COM1 to COM4)"},
      {"ECHO ATZ>COM", "Cannot write to COM: not a serial port (COM1 to COM4)",
       "COM: not a serial port (COM1 to COM4)"},
      {"ECHO ATZ>COM1 ", "Cannot write to COM1 : not a serial port (COM1 to COM4)",
       "COM1 : not a serial port (COM1 to COM4)"},
      {"ECHO ATZ>NUL", "Cannot write to NUL: not a serial port (COM1 to COM4)",
       "NUL: not a serial port (COM1 to COM4)"},
      {"ECHO ATZ>com1x", "Cannot write to com1x: not a serial port (COM1 to COM4)",
       "com1x: not a serial port (COM1 to COM4)"},
      {"ECHO ATZ>" + dir.path() + "/com1", "Cannot write to " + dir.path() + "/com1: not a serial port (COM1 to COM4)",
       (dir.path() + "/com1: not a serial port (COM1 to COM4)").substr(0, 80)},
      {"ECHO ATZ", "Bad command or file name", "Bad command or file name"},
      {"echo ATZ>COM1", "Bad command or file name", "Bad command or file name"},
      {"ATZ>COM1", "Bad command or file name", "Bad command or file name"},
      {"ECHOATZ>COM1", "Bad command or file name", "Bad command or file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (bool terminal : {true, false}) {
      // Set before the restart, so that the console starts up already knowing whether its output
      // is a terminal.
      fake.stdout_console = terminal;
      fake.stdout_out.clear();
      restart_console();
      clear_screen(console);
      print_line(console, "ATZ");
      print_text(console, "OK");
      // A new record for each run: the first failure is kept once set, so a shared one would still
      // hold the result of the previous case.
      ModemLines lines;
      run_shell_command(console, lines, Text(c.line));
      EXPECT_TRUE(lines.first_failure.failed);
      EXPECT_EQ(lines.first_failure.kind, ErrorKind::bad_file_name);
      if (terminal) {
        EXPECT_EQ(status_text(console), c.status);
        EXPECT_EQ(screen_text(console, 2), "OK") << "the program's rows keep their text";
        EXPECT_EQ(console.row, 2);
        EXPECT_EQ(console.col, 3);
      } else {
        // The message follows "OK" without a line break, because the print position was in the
        // middle of a line and the interpreter's output simply continues the byte stream.
        EXPECT_EQ(fake.stdout_out, "ATZ\r\nOK" + c.message + "\r\n");
      }
    }
  }
  EXPECT_TRUE(dir.entries().empty()) << "nothing written";
}

// A port that cannot be written: on a terminal a message on row 25, what and
// why first and the path last, while the program's rows keep their text;
// without one the interpreter's line in the byte stream. The next command is
// tried all the same, and the first failure is kept for the ending.
TEST_F(ModemTest, PortFailureIsAMessageAndTheSessionGoesOn) {
  // Two different faults: opening a directory for writing fails with "Is a directory", and a path
  // whose parent directories do not exist cannot be created either.
  std::filesystem::create_directory(dir.path() + "/adir");
  std::string missing = dir.path() + "/no/such/dir";
  fake.use_real_serial_devices();
  // This environment has no COMSPEC entry, so the built-in interpreter runs the commands and opens
  // the ports itself.
  fake.set_environment({"DIALFRAG_COM1=" + missing, "DIALFRAG_COM2=" + dir.path() + "/adir"});
  print_line(console, "ATZ");
  send_modem_command(console, modem_lines, Text("ATZ"), Text("1"));
  EXPECT_EQ(status_text(console), ("COM1: No such file or directory (" + missing + ")").substr(0, 80));
  EXPECT_EQ(screen_text(console, 2), "");
  send_modem_command(console, modem_lines, Text("AT"), Text("2"));
  EXPECT_EQ(status_text(console), ("COM2: Is a directory (" + dir.path() + "/adir)").substr(0, 80));
  EXPECT_EQ(console.row, 2);
  EXPECT_EQ(console.col, 1);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"adir"}));
  // By now COM2 has failed too, yet the record still describes COM1. The ending names the command,
  // the port, the path and the reason in lower case, in another order than the message on row 25.
  const CommandFailure& first = modem_lines.first_failure;
  EXPECT_EQ(failure_line(first), "ATZ did not reach COM1 (" + missing + ": no such file or directory)");
  EXPECT_EQ(first.kind, ErrorKind::device_unavailable);

  fake.stdout_console = false;
  restart_console();
  ModemLines headless;
  send_modem_command(console, headless, Text("ATZ"), Text("2"));
  EXPECT_EQ(fake.stdout_out, "Cannot write to COM2 (" + dir.path() + "/adir): Is a directory\r\n");
  EXPECT_EQ(status_text(console), "");
}

// A missing path in an ordinary directory is created as a plain file, as the com2 transcript of
// the spacing test is. Under /dev a missing path is an error instead, and both messages speak of a
// device.
TEST_F(ModemTest, MissingDevicePathIsNeverCreated) {
  // An unplugged adapter: a plain file in its place would swallow the commands.
  const std::string device = "/dev/ttyUSB-dialfrag-test";
  fake.use_real_serial_devices();
  fake.set_environment({"DIALFRAG_COM1=" + device});
  send_modem_command(console, modem_lines, Text("ATZ"), Text("1"));
  // Cut to the row: the path comes last, so what and why stay.
  EXPECT_EQ(status_text(console),
            ("COM1: No such file or directory; is the device plugged in? (" + device + ")").substr(0, 80));
  EXPECT_FALSE(std::filesystem::exists(device));
  EXPECT_EQ(failure_line(modem_lines.first_failure), "ATZ did not reach COM1 (" + device + ": no such device)");
}

// Runs `step` with the file-system identity of an ordinary user, so that
// permissions hold even when the tests run as root.
void as_ordinary_user(const std::function<void()>& step) {
  // Root passes permission checks whatever the mode bits say. Changing the file-system user id
  // affects only file access of this thread and drops that privilege; setting it to 0 again
  // restores it. Without root there is nothing to change.
  bool root = geteuid() == 0;
  if (root) setfsuid(65534);
  step();
  if (root) setfsuid(0);
}

TEST(SerialPortFailure, OneLineNamingThePortThePathAndTheReason) {
  FakeHost fake;
  fake.use_real_serial_devices();
  RunScope scope(fake);
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::string read_only = dir.path() + "/read-only";
  dir.write("read-only", "");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  struct Case {
    std::string path;
    std::string reason;
    bool ordinary_user;
  } cases[] = {
      {fifo, "a pipe, not a serial port", false},       // nobody reads it
      {"/dev/full", "No space left on device", false},  // a write fault
      {read_only, "Permission denied; check the permissions of the path", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string message;
    bool written = true;
    auto write = [&] {
      SerialWrite result = write_serial_port(2, SerialPath{c.path, true}, "ATZ\r\n");
      written = result.written;
      message = result.message;
    };
    if (c.ordinary_user) {
      as_ordinary_user(write);
    } else {
      write();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(message, "Cannot write to COM2 (" + c.path + "): " + c.reason);
  }
  EXPECT_EQ(dir.read("read-only"), "");
}

TEST(SerialPortPath, EnvironmentOrTheDefaultDevices) {
  std::string com2 = "DIALFRAG_COM2=/tmp/two";
  std::string com3 = "DIALFRAG_COM3=";
  std::string other = "DIALFRAG_COM12=/tmp/x";
  char* env[] = {com2.data(), com3.data(), other.data(), nullptr};
  struct Case {
    int port;
    std::string path;
    bool from_environment;
    bool empty;
  } cases[] = {
      {1, "/dev/ttyS0", false, false},
      {2, "/tmp/two", true, false},
      {3, "", true, true},  // set but empty: never the default device
      {4, "/dev/ttyS3", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("COM" + std::to_string(c.port));
    SerialPath where = serial_port_path(c.port, env);
    EXPECT_EQ(where.path, c.path);
    EXPECT_EQ(where.from_environment, c.from_environment);
    EXPECT_EQ(where.empty, c.empty);
  }
  EXPECT_EQ(serial_port_path(1, nullptr).path, "/dev/ttyS0");
}

// --- A terminal device as the serial port ---------------------------------

// A port that would echo and turn LF into CR LF, with settings a user may
// have chosen.
struct PtyPort : SerialPty {
  // The settings are built in layers, kernel defaults first and the user's choices on top, and
  // then written to the slave side. A test can thus compare the line before and after a command.
  PtyPort() {
    termios mode = slave_mode();
    kernel_default_mode(mode);
    user_line_settings(mode);
    set_slave_mode(mode);
  }
};

TEST_F(ModemTest, TerminalPortGetsExactlyTheBytesAndIsLeftRaw) {
  PtyPort port;
  fake.use_real_serial_devices();
  fake.set_environment({"DIALFRAG_COM1=" + port.slave_path()});
  termios before = port.slave_mode();
  // The starting state has to be unlike raw mode, or the checks below would prove nothing. With
  // ONLCR on, for instance, the LF inside "AT\nX" would reach the other end as CR LF.
  ASSERT_TRUE((before.c_lflag & ECHO) && (before.c_oflag & ONLCR) && (before.c_cflag & HUPCL));
  send_modem_command(console, modem_lines, Text("ATZ"), Text("1"));
  send_modem_command(console, modem_lines, Text("AT\nX"), Text("1"));
  EXPECT_EQ(port.finish(), "ATZ\r\nAT\nX\r\n");
  // An empty difference means the line now has the raw form of the settings it started with, and
  // it stays so after the commands instead of being set back.
  EXPECT_EQ(raw_line_difference(before, port.slave_mode()), "");
  EXPECT_EQ(screen_text(console, 1), "");
}

// Flow control holds the line back: the write waits the host's patience, on
// its clock, and gives up.
TEST_F(ModemTest, HeldBackPortIsAbandonedWithAMessage) {
  fake.devices["/dev/ttyUSB0"] = test::modem_line_device(true);
  fake.set_environment({"DIALFRAG_COM1=/dev/ttyUSB0"});
  Nanos before = fake.clock;
  send_modem_command(console, modem_lines, Text("ATZ"), Text("1"));
  // This is the first command to the line, so no spacing between commands adds to the wait and the
  // clock moves by the patience alone.
  EXPECT_EQ(fake.clock - before, fake.serial_patience);
  EXPECT_EQ(status_text(console), "COM1: output held back for 3 seconds, abandoned (/dev/ttyUSB0)");
  EXPECT_EQ(screen_text(console, 1), "");
  EXPECT_EQ(fake.devices["/dev/ttyUSB0"].bytes, "");
  // A port that opens but does not take the bytes counts as an I/O error, unlike one that cannot
  // be opened, which is device_unavailable.
  EXPECT_EQ(modem_lines.first_failure.kind, ErrorKind::device_io_error);
}

// On the host's clock, which the fake host moves only when the program waits.
TEST_F(ModemTest, CommandsToAModemLineAreOneSecondApart) {
  PtyPort port;
  fake.use_real_serial_devices();
  fake.set_environment({"DIALFRAG_COM1=" + port.slave_path(), "DIALFRAG_COM2=" + dir.path() + "/com2"});
  constexpr Nanos second = 1'000'000'000;
  fake.clock = 7 * second;
  // Traced in seconds from 7: sent at 7, then at 8; a quarter second passes and the third waits
  // from 8.25 to 9. The two commands to the file go at 9, the next to the line at 11 after two
  // idle seconds, and the last at 12.
  struct Step {
    const char* port;
    Nanos idle_before;  // time that passes before the command, outside the program
    Nanos waited;       // the wait the command makes
  } steps[] = {
      {"1", 0, 0},       // the first command to the line goes at once
      {"1", 0, second},  // the next one a second after it
      {"1", second / 4, 3 * second / 4},
      {"2", 0, 0},  // a plain file is never waited for
      {"2", 0, 0},
      {"1", 2 * second, 0},  // a second or more has passed already
      {"1", 0, second},
  };
  for (const Step& step : steps) {
    fake.clock += step.idle_before;
    Nanos before = fake.clock;
    send_modem_command(console, modem_lines, Text("AT"), Text(step.port));
    EXPECT_EQ(fake.clock - before, step.waited) << "COM" << step.port << " at " << before;
  }
  // Five of the seven steps go to the terminal line and two to the file; a wait delays a command
  // but drops none.
  EXPECT_EQ(port.finish(), "AT\r\nAT\r\nAT\r\nAT\r\nAT\r\n");
  EXPECT_EQ(dir.read("com2"), "AT\r\nAT\r\n");
}

// --- Preparation and the status bar ---------------------------------------

constexpr std::string_view status_title = "  dialfrag alpha v1a  [client]   ";

// The parameters stand in the order of the file's lines. The fourth line, the hang-up string, is
// fixed, so the modem type and the baud rate end up as lines five and six.
std::string settings_file(std::string_view comport, std::string_view sound, std::string_view init,
                          std::string_view type, std::string_view baud) {
  std::string out;
  for (std::string_view field : {comport, sound, init, std::string_view("ATH0++"), type, baud})
    out.append(field).append("\r\n");
  return out;
}

class PreparationTest : public ModemTest {
 protected:
  void SetUp() override {
    ModemTest::SetUp();
    fake.use_recorder();
    // Six banner rows leave the cursor on row 7, where the transcript begins. The row numbers in
    // the tests below depend on this count.
    for (int i = 1; i <= 6; ++i) print_line(console, "banner " + std::to_string(i));
  }
};

TEST_F(PreparationTest, ExampleSettings) {
  dir.write("MODEM.INI", example_settings);
  fake.on_child = [&](const std::vector<std::string>&) {
    EXPECT_EQ(screen_text(console, 7), "") << "transcript lines come after the last command";
  };
  ModemSettings settings = prepare_modem(console, file, modem_lines);
  EXPECT_EQ(settings.comport, "1");
  EXPECT_EQ(fake.recorded_lines(), (Lines{"ECHO ATZ>COM1", "ECHO 57600>COM1"}));
  EXPECT_EQ(screen_text(console, 6), "banner 6");
  EXPECT_EQ(screen_text(console, 7), "ATZ");
  EXPECT_EQ(screen_text(console, 8), "OK");
  EXPECT_EQ(screen_text(console, 9), "");
  // The bar is the 33 characters of the title plus 43 built from the settings, 76 in all, so four
  // blank columns remain at the end of the row.
  std::string status = std::string(status_title) + "ATZ  57600  COMPORT 1  ZYXEL 14.4 FAX/MODEM";
  EXPECT_EQ(status.size(), 76u);
  EXPECT_EQ(screen_row(console, 23), status + "    ");
  // Cells are indexed from 0, so index 22 is row 23. The 76 text cells have attribute 0x74 and the
  // last four 0x77, the same background with the foreground equal to it.
  for (int c = 0; c < 80; ++c) EXPECT_EQ(console.screen.cells[22][c].attr, c < 76 ? 0x74 : 0x77) << "column " << c + 1;
  EXPECT_EQ(screen_text(console, 24), "");
  EXPECT_EQ(console.screen.cells[23][0].attr, 0x07);
  // Drawing the bar must not disturb printing: the position returns below the transcript and the
  // attribute to the normal 0x07.
  EXPECT_EQ(console.row, 10);
  EXPECT_EQ(console.col, 1);
  EXPECT_EQ(console.attr, 0x07);
  EXPECT_EQ(console.screen.scrolls, 0);
  // The hang-up string reaches neither the modem nor the screen.
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(screen_text(console, row).find("ATH0"), std::string::npos) << "row " << row;
}

TEST_F(PreparationTest, MuteCommandOnlyForYes) {
  // Blanks around the field are dropped but a tab is not. Quotes are removed while blanks inside
  // them stay, so "yes" in quotes matches and " yes " in quotes does not. Upper and lower case are
  // treated alike.
  struct Case {
    std::string field;
    bool mute;
  } cases[] = {
      {"yes", true}, {"YES", true},    {"Yes", true},        {"  yes  ", true}, {"y", false},
      {"no", false}, {"yes\t", false}, {"\" yes \"", false}, {"", false},       {"\"yes\"", true},
  };
  for (const Case& c : cases) {
    fake.children.clear();
    dir.write("MODEM.INI", settings_file("2", c.field, "ATZ", "M", "9600"));
    prepare_modem(console, file, modem_lines);
    Lines expected = {"ECHO ATZ>COM2"};
    // The mute command goes between the init string and the baud rate, so its place in the list is
    // checked as well as its presence.
    if (c.mute) expected.push_back("ECHO ATM0>COM2");
    expected.push_back("ECHO 9600>COM2");
    EXPECT_EQ(fake.recorded_lines(), expected) << "sound_off \"" << c.field << "\"";
  }
}

TEST_F(PreparationTest, EmptyFieldsStillGiveCommands) {
  dir.write("MODEM.INI", settings_file("", "", "", "", ""));
  prepare_modem(console, file, modem_lines);
  // The init string and the baud rate each give a command even when empty, and an empty port
  // leaves COM without a number. The empty sound field adds nothing.
  EXPECT_EQ(fake.recorded_lines(), (Lines{"ECHO >COM", "ECHO >COM"}));
  EXPECT_EQ(screen_text(console, 23), std::string(status_title) + "    COMPORT");
}

TEST_F(PreparationTest, InitStringAtTheLengthLimit) {
  dir.write("MODEM.INI", settings_file("1", "NO", std::string(114, 'I'), "M", "9600"));
  prepare_modem(console, file, modem_lines);
  EXPECT_EQ(fake.recorded_lines().front(), "ECHO " + std::string(114, 'I') + ">COM1");

  fake.children.clear();
  dir.write("MODEM.INI", settings_file("1", "NO", std::string(115, 'I'), "M", "9600"));
  EXPECT_EQ(error_of([&] { prepare_modem(console, file, modem_lines); }), ErrorKind::illegal_function_call);
  EXPECT_TRUE(fake.children.empty()) << "nothing reached the modem";
}

TEST_F(PreparationTest, StatusTextOfEightyFillsTheBarAndScrollsNothing) {
  // 33 + init + 2 + 4 + 10 + 1 + 2 + type = 80
  dir.write("MODEM.INI", settings_file("1", "NO", "ATZ", std::string(25, 'T'), "9600"));
  prepare_modem(console, file, modem_lines);
  EXPECT_EQ(screen_text(console, 23).size(), 80u);
  // The 80th character fills the last column of row 23; the cursor must not wrap to a new line
  // there, or the banner would move up.
  EXPECT_EQ(console.screen.scrolls, 0);
  EXPECT_EQ(screen_text(console, 1), "banner 1");
  EXPECT_EQ(screen_text(console, 24), "");
}

TEST_F(PreparationTest, LongerStatusTextScrollsTheWindowOnce) {
  std::string type(40, 'T');
  dir.write("MODEM.INI", settings_file("1", "NO", "ATZ", type, "9600"));
  prepare_modem(console, file, modem_lines);
  // 33 + 3 + 2 + 4 + 2 + 9 + 2 + 40 gives 95: 80 characters fill row 23 and 15 run on to the next
  // row. The scroll then lifts both parts by one, to rows 22 and 23, along with the banner and the
  // transcript.
  std::string status = std::string(status_title) + "ATZ  9600  COMPORT 1  " + type;
  ASSERT_EQ(status.size(), 95u);
  EXPECT_EQ(screen_text(console, 1), "banner 2") << "the banner's first row is lost";
  EXPECT_EQ(screen_text(console, 6), "ATZ");
  EXPECT_EQ(screen_text(console, 7), "OK");
  EXPECT_EQ(screen_row(console, 22), status.substr(0, 80));
  EXPECT_EQ(screen_text(console, 23), status.substr(80));
  EXPECT_EQ(screen_text(console, 24), "");
  // Only the background bits are compared. The row that the scroll brings in takes the background
  // in force at that moment, which is the bar's.
  for (int c = 0; c < 80; ++c) EXPECT_EQ(console.screen.cells[23][c].attr & 0x70, 0x70) << "row 24 in the bar colours";
  // The cursor goes back to the same row number as without a scroll; it does not follow the text
  // that moved up.
  EXPECT_EQ(console.row, 10);
  EXPECT_EQ(console.col, 1);
}

TEST_F(PreparationTest, MissingSettingsFailBeforeAnythingIsSent) {
  EXPECT_EQ(error_of([&] { prepare_modem(console, file, modem_lines); }), ErrorKind::file_not_found);
  // Three of the six fields are there, so reading runs past the end of the file. The init string
  // is among those present, yet it is not sent: all settings are read before the first command.
  dir.write("MODEM.INI", "1\r\nNO\r\nATZ\r\n");
  EXPECT_EQ(error_of([&] { prepare_modem(console, file, modem_lines); }), ErrorKind::input_past_end);
  EXPECT_TRUE(fake.children.empty());
}

}  // namespace
}  // namespace dialfrag
