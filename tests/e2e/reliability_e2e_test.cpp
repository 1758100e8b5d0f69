// The program under conditions it does not choose: signals at every kind of
// wait, a closed standard output, serial ports that cannot take the bytes,
// terminals that are small, resized, silent or not in a UTF-8 locale. Each
// run ends in bounded time with the terminal's mode exactly as it was found,
// the cursor visible and the keyboard protocol off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/line_modes.h"
#include "support/pty_harness.h"
#include "support/screen_texts.h"
#include "support/terminal_bytes.h"

namespace {

using namespace dialfrag::test;
using keys::fence_answer;
using keys::kitty_answer;
using Clock = std::chrono::steady_clock;

const std::string kHitAnyKey = "Hit any key to return to system";
const std::string kUsageDial = " -d  \u2219 (dial, establish connection & enter quake chat)";

// What the terminal is told at every ending: colours, cursor shape, cursor shown.
const std::string kSaneTail = "\x1b[0m\x1b[0 q\x1b[?25h";

// An ending puts back the terminal's own colours and cursor shape (the
// cursor shown is checked on the screen).
void expect_terminal_modes_back(const PtySession& s, size_t seen) {
  for (const char* reset : {"\x1b[m", "\x1b[0 q"})
    EXPECT_NE(s.output().find(reset, seen), std::string::npos) << "not sent at the ending: " << reset + 1;
}
const std::string kKittyPop = "\x1b[<u";

bool raw_mode(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

class Reliability : public ::testing::Test {
 protected:
  Reliability() { dir.write("MODEM.INI", example_settings); }

  Launch setup(std::vector<std::string> args) const {
    Launch s = launch_in(dir, std::move(args), dir.file("com1.txt"));
    s.adjust_mode = unusual_mode;
    return s;
  }
  std::string transcript() const { return dir.read("com1.txt"); }

  TempDir dir;
};

// ---- signals

// Where the program is when the signal comes.
enum class Place { number_prompt, pause, answer_loop, report_key_wait, interpreter };
void PrintTo(Place place, std::ostream* out) {
  const char* names[] = {"NumberPrompt", "Pause", "AnswerLoop", "ReportKeyWait", "Interpreter"};
  *out << names[static_cast<int>(place)];
}

struct SignalCase {
  Place place;
  int sig;
  std::string name;
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndSignal : public Reliability, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // Starts the program and brings it to the place; false if it never got there.
  std::unique_ptr<PtySession> bring_to(Place place, int sig) {
    Launch run = setup({place == Place::answer_loop ? "-a" : "-d"});
    if (place == Place::report_key_wait) std::remove(dir.file("MODEM.INI").c_str());
    if (place == Place::interpreter) {
      // The child puts the terminal in a mode of its own. It ignores
      // hang-ups, so that only a signal passed on to it by the program ends
      // it (the harness hangs up the terminal when the program, its session
      // leader, ends).
      std::string ignore = sig == SIGHUP ? "" : "trap '' HUP\n";
      run.env.push_back("COMSPEC=" + dir.write_script("wait.sh", ignore + "stty raw -echo\n"
                                                                          "printf 'interpreter running'\n"
                                                                          "exec sleep 100\n"));
    }
    auto s = std::make_unique<PtySession>(run);
    bool there = false;
    switch (place) {
      case Place::number_prompt:
        there = s->wait_until([&] { return s->row_text(10) == "ATDT" && s->cursor_visible(); });
        break;
      case Place::pause: there = dial_to_the_pause(*s, "5551234"); break;
      case Place::answer_loop: there = s->wait_for_row(10, answer_prompt); break;
      case Place::report_key_wait: there = s->wait_for_text(kHitAnyKey); break;
      case Place::interpreter: there = s->wait_for_text("interpreter running"); break;
    }
    EXPECT_TRUE(there) << s->screen_text();
    return s;
  }
};

TEST_P(EndSignal, PutsTheTerminalBackAndEndsTheProgram) {
  const SignalCase& c = GetParam();
  auto s = bring_to(c.place, c.sig);
  if (c.place == Place::interpreter) {
    EXPECT_NE(s->stty_now(), s->stty_before()) << "the interpreter has the terminal in its own mode";
  } else {
    EXPECT_TRUE(raw_mode(s->mode_now()));
  }
  size_t seen = s->output().size();
  ASSERT_EQ(kill(s->pid(), c.sig), 0);
  expect_clean_ending(*s, 128 + c.sig);
  expect_terminal_modes_back(*s, seen);
  std::string sent = c.place == Place::pause ? "ATZ\r\n57600\r\nATDT5551234\r\n" : "ATZ\r\n57600\r\n";
  if (c.place == Place::report_key_wait || c.place == Place::interpreter) sent = "";
  EXPECT_EQ(transcript(), sent);
}

std::vector<SignalCase> signal_cases() {
  struct {
    Place place;
    const char* name;
  } places[] = {{Place::number_prompt, "NumberPrompt"},
                {Place::pause, "Pause"},
                {Place::answer_loop, "AnswerLoop"},
                {Place::report_key_wait, "ReportKeyWait"},
                {Place::interpreter, "Interpreter"}};
  struct {
    int sig;
    const char* name;
  } signals[] = {{SIGTERM, "Term"}, {SIGHUP, "Hup"}, {SIGINT, "Int"}};
  std::vector<SignalCase> cases;
  for (const auto& p : places)
    for (const auto& g : signals) cases.push_back({p.place, g.sig, std::string(p.name) + g.name});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Reliability, EndSignal, ::testing::ValuesIn(signal_cases()),
                         [](const auto& info) { return info.param.name; });

// Ctrl-C typed while an interpreter runs is the interpreter's: it ends, and
// the program goes on.
TEST_F(Reliability, CtrlCTypedDuringTheInterpreterEndsOnlyTheInterpreter) {
  Launch run = setup({"-a"});
  run.env.push_back("COMSPEC=" + dir.write_script("wait.sh", "printf 'interpreter running\\r\\n'\nexec sleep 100\n"));
  PtySession s(run);
  auto runs = [&] {
    std::string screen = s.screen_text();
    int n = 0;
    for (size_t at = screen.find("running"); at != std::string::npos; at = screen.find("running", at + 1)) ++n;
    return n;
  };
  for (int command = 1; command <= 2; ++command) {
    ASSERT_TRUE(s.wait_until([&] { return runs() == command; })) << "command " << command << ":\n" << s.screen_text();
    s.send_bytes("\x03");  // the terminal is in its own mode: this is SIGINT
  }
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_TRUE(raw_mode(s.mode_now()));
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 0);
}

// The keyboard protocol, once pushed, is popped by a signal as by an ending.
class KittyTerminal : public Reliability, public ::testing::WithParamInterface<int> {};

TEST_P(KittyTerminal, ProtocolIsPoppedWhenASignalEndsTheProgram) {
  Launch run = setup({"-d"});
  run.answer_queries = false;  // this test answers as a terminal with the protocol
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\x1b[?u\x1b[c") != std::string::npos; }));
  s.send_bytes(kitty_answer + fence_answer);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\x1b[>") != std::string::npos; })) << "protocol not pushed";
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); })) << s.screen_text();
  size_t seen = s.output().size();
  ASSERT_EQ(kill(s.pid(), GetParam()), 0);
  expect_clean_ending(s, 128 + GetParam());
  // The signal's ending is the normal ending's: the terminal's own modes, the
  // protocol popped last.
  expect_terminal_modes_back(s, seen);
  EXPECT_EQ(s.output().substr(s.output().size() - kKittyPop.size()), kKittyPop);
}

INSTANTIATE_TEST_SUITE_P(Reliability, KittyTerminal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A terminal that holds its output back (XOFF while the interpreter has it
// in its own mode) cannot keep a signal from ending the program.
TEST_F(Reliability, SignalEndsTheProgramWhileTheTerminalHoldsItsOutput) {
  Launch run = setup({"-a"});
  run.env.push_back("COMSPEC=" +
                    dir.write_script("wait.sh", "trap '' HUP\nprintf 'interpreter running'\nexec sleep 100\n"));
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_text("interpreter running")) << s.screen_text();
  ASSERT_TRUE(s.mode_now().c_iflag & IXON);
  s.send_bytes("\x13");
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  ASSERT_TRUE(s.wait_exit()) << "still running after the signal";
  EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
  EXPECT_EQ(s.stty_after(), s.stty_before());
}

// ---- without a terminal

// What the program has printed before a wait is out before the wait, so a
// signal that ends the wait loses none of it.
TEST_F(Reliability, WithoutATerminalOutputIsOutBeforeThePause) {
  dir.write("number", "5551234\r");
  Launch run = setup({"-d"});
  run.stdin_path = dir.file("number");
  HeadlessSession d(run);
  ASSERT_TRUE(d.wait_for("DIALING 5551234..\r\n", scaled_timeout(Millis(10000)))) << d.out();
  // The pause lasts five seconds; the line before it comes at once.
  EXPECT_TRUE(d.wait_for(connection_row + "\r\n", Millis(3000))) << "held back until the pause ended";
  ASSERT_EQ(kill(d.pid(), SIGTERM), 0);
  ASSERT_TRUE(d.wait_exit(scaled_timeout(Millis(10000)))) << d.out();
  EXPECT_EQ(d.exit_code(), 128 + SIGTERM) << d.out();
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
}

// ---- a closed standard output

// Runs the program as "$0" "$@" inside a shell command line, which reports
// the program's exit code on the terminal as " exit N".
std::vector<std::string> shell(const std::string& command_line) { return {"/bin/sh", "-c", command_line}; }
const std::string kRunAndReport = "{ \"$0\" \"$@\"; echo \" exit $?\" >&2; }";

struct ClosedOutputCase {
  std::string name;
  bool settings;
  int code;
};
void PrintTo(const ClosedOutputCase& c, std::ostream* out) { *out << c.name; }

class ClosedOutput : public Reliability, public ::testing::WithParamInterface<ClosedOutputCase> {
 protected:
  void expect_quiet_end(PtySession& s) {
    expect_clean_ending(s, 0);
    EXPECT_NE(s.screen_text().find(" exit " + std::to_string(GetParam().code)), std::string::npos) << s.screen_text();
  }
};

TEST_P(ClosedOutput, ReaderThatStopsEarly) {
  if (!GetParam().settings) std::remove(dir.file("MODEM.INI").c_str());
  Launch run = setup({"-x"});
  run.prefix = shell(kRunAndReport + " | head -c 10");
  PtySession s(run);
  expect_quiet_end(s);
  if (GetParam().settings) {
    EXPECT_NE(s.screen_text().find("dialfrag(m"), std::string::npos) << s.screen_text();
  }
}

TEST_P(ClosedOutput, ReaderGoneBeforeTheFirstByte) {
  if (!GetParam().settings) std::remove(dir.file("MODEM.INI").c_str());
  // The reader closes its end, then lets the program start.
  ASSERT_EQ(mkfifo(dir.file("go").c_str(), 0600), 0);
  Launch run = setup({"-x"});
  run.env.push_back("GO=" + dir.file("go"));
  run.prefix = shell("{ read x < \"$GO\"; \"$0\" \"$@\"; echo \" exit $?\" >&2; } | { exec <&-; echo > \"$GO\"; }");
  PtySession s(run);
  expect_quiet_end(s);
}

INSTANTIATE_TEST_SUITE_P(Reliability, ClosedOutput,
                         ::testing::Values(ClosedOutputCase{"Usage", true, 0}, ClosedOutputCase{"Report", false, 53}),
                         [](const auto& info) { return info.param.name; });

// A standard output closed from the start shows nothing of the run: that is
// no success, on a terminal as without one (the table below).
TEST_F(Reliability, ClosedStandardOutputIsAFailure) {
  Launch run = setup({"-c"});
  run.prefix = shell(kRunAndReport + " >&-");
  PtySession s(run);
  expect_clean_ending(s, 0);
  EXPECT_NE(s.screen_text().find(" exit 57"), std::string::npos) << s.screen_text();
  EXPECT_EQ(s.screen_text().find("sorry"), std::string::npos) << s.screen_text();
}

// A closed standard input or error changes nothing of a run that does not
// read its input: the same bytes, the same success.
TEST_F(Reliability, ClosedStandardInputOrErrorChangesNothing) {
  HeadlessResult plain = run_headless(setup({"-c"}));
  ASSERT_EQ(plain.exit_code, 0);
  ASSERT_NE(plain.out.find("sorry"), std::string::npos) << plain.out;
  for (const std::string redirection : {"<&-", "2>&-", "<&- 2>&-"}) {
    auto run = setup({"-c"});
    run.prefix = shell("exec \"$0\" \"$@\" " + redirection);
    HeadlessResult r = run_headless(run);
    ASSERT_FALSE(r.timed_out) << redirection;
    EXPECT_EQ(r.exit_code, 0) << redirection;
    EXPECT_EQ(r.out, plain.out) << redirection;
    EXPECT_EQ(r.err, "") << redirection;
  }
}

// Standard output that cannot be written is no success: a full disk exits 61
// "Disk full", another write error (a read-only or a closed handle) 57
// "Device I/O error". A run that fails already keeps its own code, and the
// call is still answered.
struct LostOutputCase {
  std::string name;
  std::string redirection;
  bool settings;
  int code;
};
void PrintTo(const LostOutputCase& c, std::ostream* out) { *out << c.name; }

class LostOutput : public Reliability, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutput, ExitCodeSaysSo) {
  const LostOutputCase& c = GetParam();
  if (!c.settings) std::remove(dir.file("MODEM.INI").c_str());
  dir.write("enter", "\r");
  for (const std::string option : {"-x", "-a"}) {
    auto run = setup({option});
    run.stdin_path = dir.file("enter");
    run.prefix = shell("exec \"$0\" \"$@\" " + c.redirection);
    HeadlessResult r = run_headless(run);
    ASSERT_FALSE(r.timed_out) << option;
    EXPECT_EQ(r.exit_code, c.code) << option;
    EXPECT_EQ(r.err, "") << option;
  }
  EXPECT_EQ(transcript(), c.settings ? "ATZ\r\n57600\r\nATA\r\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Reliability, LostOutput,
                         ::testing::Values(LostOutputCase{"DiskFull", ">/dev/full", true, 61},
                                           LostOutputCase{"ReadOnlyHandle", "1</dev/null", true, 57},
                                           LostOutputCase{"ClosedHandle", ">&-", true, 57},
                                           LostOutputCase{"ReportOnAClosedHandle", ">&-", false, 53},
                                           LostOutputCase{"ReportOnAFullDisk", ">/dev/full", false, 53}),
                         [](const auto& info) { return info.param.name; });

// With nobody reading its output the dial session still goes on: the line
// editor shows the number on the terminal and the modem gets the command.
TEST_F(Reliability, DialSessionGoesOnWithoutAReader) {
  Launch run = setup({"-d"});
  run.prefix = shell(kRunAndReport + " | true");
  PtySession s(run);
  s.send_text("5551234");
  ASSERT_TRUE(s.wait_for_text("5551234")) << s.screen_text();
  s.send_key(VTERM_KEY_ENTER);
  s.send_char(' ');  // ends the pause
  expect_clean_ending(s, 0);
  EXPECT_NE(s.screen_text().find(" exit 0"), std::string::npos) << s.screen_text();
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
}

// A closed standard input is input that has ended: the number cannot be
// read, and the report does not wait for a key.
TEST_F(Reliability, ClosedStandardInputIsInputPastEnd) {
  Launch run = setup({"-d"});
  run.prefix = shell("exec \"$0\" \"$@\" <&-");
  PtySession s(run);
  expect_clean_ending(s, 62);
  EXPECT_NE(s.screen_text().find("Input past end of file in module DIALFRAG"), std::string::npos) << s.screen_text();
  EXPECT_EQ(s.screen_text().find(kHitAnyKey), std::string::npos);
}

// Input that ends at a prompt is a failure, at the answer prompt as at the
// number prompt: the terminal hangs up (under a shell that takes the SIGHUP,
// so that the program sees only the end of its input), or standard input is
// a file that has run out. Nothing more reaches the modem.
struct InputEndCase {
  std::string name;
  std::string option;
  bool hang_up;
};
void PrintTo(const InputEndCase& c, std::ostream* out) { *out << c.name; }

class InputEnd : public Reliability, public ::testing::WithParamInterface<InputEndCase> {};

TEST_P(InputEnd, AtAPromptIsInputPastEndOfFile) {
  const InputEndCase& c = GetParam();
  auto run = setup({c.option});
  if (c.hang_up) {
    run.prefix = shell("trap '' HUP; \"$0\" \"$@\"; exit $?");
  } else {
    dir.write("empty", "");
    run.stdin_path = dir.file("empty");
  }
  PtySession s(run);
  int prompt_row_length = static_cast<int>((c.option == "-a" ? answer_prompt : std::string("ATDT")).size());
  ASSERT_TRUE(s.wait_until([&] { return static_cast<int>(s.row_text(10).size()) >= prompt_row_length; }))
      << s.screen_text();
  if (c.hang_up) s.hang_up();
  ASSERT_TRUE(s.wait_exit()) << "still running; screen:\n" << s.screen_text();
  EXPECT_EQ(s.exit_code(), 62);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\n");
  if (!c.hang_up) {
    EXPECT_NE(s.screen_text().find("Input past end of file in module DIALFRAG"), std::string::npos) << s.screen_text();
    EXPECT_EQ(s.screen_text().find(kHitAnyKey), std::string::npos);
    expect_sane_terminal(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Reliability, InputEnd,
                         ::testing::Values(InputEndCase{"AnswerPromptHangUp", "-a", true},
                                           InputEndCase{"AnswerPromptStandardInput", "-a", false},
                                           InputEndCase{"NumberPromptHangUp", "-d", true},
                                           InputEndCase{"NumberPromptStandardInput", "-d", false}),
                         [](const auto& info) { return info.param.name; });

// ---- serial ports that cannot take the bytes

// Waits for the answer prompt, which must come within the bound.
void expect_prompt_within(PtySession& s, Millis within) {
  auto started = Clock::now();
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_LT(Clock::now() - started, within) << "the failures took too long";
  EXPECT_EQ(s.row_text(23), status_bar);
}

TEST_F(Reliability, PortWithoutWritePermission) {
  std::string port = dir.file("port");
  dir.write("port", "");
  Launch run = setup({"-a"});
  run.env.back() = "DIALFRAG_COM1=" + port;
  if (geteuid() == 0) {
    // Root writes any file: the program runs as an ordinary user instead,
    // from a copy beside the port, since that user may not be able to reach
    // the build directory (a clone inside a private directory).
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    run.binary = dir.file("dialfrag");
    std::filesystem::copy_file(binary_path(), run.binary);
    ASSERT_EQ(chmod(run.binary.c_str(), 0755), 0);
    run.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  } else {
    ASSERT_EQ(chmod(port.c_str(), 0444), 0);
  }
  PtySession s(run);
  expect_prompt_within(s, scaled_timeout(Millis(5000)));
  // Both commands failed, their message on row 25, and the session went on
  // with its own rows; the ending says so.
  EXPECT_EQ(s.row_text(25), ("COM1: Permission denied; check the permissions of the path (" + port + ")").substr(0, 80))
      << s.screen_text();
  EXPECT_EQ(s.row_text(7), "ATZ");
  EXPECT_EQ(s.row_text(8), "OK");
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 70);
  EXPECT_EQ(s.row_text(1), "ATZ did not reach COM1 (" + port + ": permission denied)");
  EXPECT_EQ(dir.read("port"), "");
}

// The other end of the port reads nothing, and its buffer is full.
TEST_F(Reliability, PortWhoseBufferIsFull) {
  SerialPty port;
  int fd = open(port.slave_path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios found;
  ASSERT_EQ(tcgetattr(fd, &found), 0);
  termios raw = raw_line(found);  // the line as the program puts it and leaves it
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &raw), 0);
  // The kernel makes room in steps of its own: filled until two rounds a
  // little apart take nothing more.
  const std::string block(4096, 'x');
  for (int empty_rounds = 0; empty_rounds < 2;) {
    size_t taken = 0;
    for (size_t size : {block.size(), size_t{1}})
      for (ssize_t n; (n = write(fd, block.data(), size)) > 0;) taken += static_cast<size_t>(n);
    ASSERT_EQ(errno, EAGAIN);
    empty_rounds = taken == 0 ? empty_rounds + 1 : 0;
    pollfd wait{fd, POLLOUT, 0};
    poll(&wait, 1, 20);
  }
  close(fd);
  Launch run = setup({"-a"});
  run.env.back() = port.env_entry();
  PtySession s(run);  // the port is not watched: its other end stays unread
  expect_prompt_within(s, scaled_timeout(Millis(3000 + 4000)));
  // The first command is abandoned after its time; dropping what was held
  // back makes room, and the second goes out a second later. The message
  // stays on row 25 until another replaces it, and the ending tells.
  EXPECT_EQ(s.row_text(25),
            ("COM1: output held back for 3 seconds, abandoned (" + port.slave_path() + ")").substr(0, 80));
  EXPECT_EQ(s.row_text(7), "ATZ");
  EXPECT_EQ(s.row_text(8), "OK");
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 57);
  EXPECT_EQ(s.row_text(1), "ATZ did not reach COM1 (" + port.slave_path() + ": output held back, abandoned)");
  std::string received = port.finish();
  EXPECT_EQ(received.find("ATZ"), std::string::npos);
  EXPECT_EQ(received.substr(received.size() - 7), "57600\r\n") << received.size();
}

// ---- a settings file that is no file

// A FIFO nobody writes to would hold the open for ever, /dev/zero the reader:
// both are refused at once.
TEST_F(Reliability, SettingsThatAreNoPlainFileAreRefused) {
  std::remove(dir.file("MODEM.INI").c_str());
  ASSERT_EQ(mkfifo(dir.file("MODEM.INI").c_str(), 0644), 0);
  HeadlessResult fifo = run_headless(setup({"-d"}));
  ASSERT_FALSE(fifo.timed_out) << "the open of the FIFO waited";
  EXPECT_EQ(fifo.exit_code, 75);
  EXPECT_EQ(fifo.out.find("\r\nPath/File access error in module DIALFRAG at address "), 0u) << fifo.out;

  std::remove(dir.file("MODEM.INI").c_str());
  ASSERT_EQ(symlink("/dev/zero", dir.file("modem.ini").c_str()), 0);
  HeadlessResult zero = run_headless(setup({"-d"}));
  ASSERT_FALSE(zero.timed_out) << "the reader never ended";
  EXPECT_EQ(zero.exit_code, 75);
}

// The current directory removed before the start: there is no MODEM.INI to
// look for, and the report and exit code say that its path is gone.
TEST_F(Reliability, RemovedCurrentDirectoryIsPathNotFound) {
  ASSERT_EQ(mkdir(dir.file("gone").c_str(), 0755), 0);
  auto run = setup({"-d"});
  run.cwd = dir.file("gone");
  run.prefix = shell("rmdir \"$PWD\" && exec \"$0\" \"$@\"");
  HeadlessResult r = run_headless(run);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 76) << r.out << r.err;
  EXPECT_EQ(r.out.find("\r\nPath not found in module DIALFRAG at address "), 0u) << r.out;
}

// ---- the terminal

const std::vector<std::string> kBannerRows = {
    title_row,
    "sets up a modem call between two quake players for a deathmatch.",
    "made by the dialfrag team; free to use, share and change.",
    "questions and bug reports: see the README that came with dialfrag.",
    "have fun, and frag fairly.",
};

bool at_number_prompt(const PtySession& s) { return s.row_text(10) == "ATDT" && s.cursor_visible(); }

// The rows of the banner as far as they fit the terminal.
void expect_banner(const PtySession& s) {
  int rows = std::min(s.rows(), static_cast<int>(kBannerRows.size()));
  for (int row = 1; row <= rows; ++row)
    EXPECT_EQ(s.row_text(row), kBannerRows[static_cast<size_t>(row - 1)].substr(0, static_cast<size_t>(s.cols())))
        << "row " << row;
}

struct Size {
  int rows;
  int cols;
};
void PrintTo(const Size& size, std::ostream* out) { *out << size.cols << "x" << size.rows; }

class SmallTerminal : public Reliability, public ::testing::WithParamInterface<Size> {};

// What fits is drawn, nothing is drawn at a clamped place, the terminal never
// scrolls by itself, and the dial goes out.
TEST_P(SmallTerminal, ShowsWhatFitsAndTheDialGoesOut) {
  Launch run = setup({"-d"});
  run.rows = GetParam().rows;
  run.cols = GetParam().cols;
  PtySession s(run);
  if (run.rows >= 10) {
    ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
    EXPECT_EQ(s.cursor_row(), 10);
    EXPECT_EQ(s.cursor_col(), 5);
  }
  // Typed ahead where the prompt cannot be seen.
  s.send_text("5551234");
  s.send_key(VTERM_KEY_ENTER);
  // The transcript is no output of the terminal's: it is looked at again
  // every 20 ms, since a window too small for the prompt may show nothing
  // new once the dial has gone out.
  auto dialled = [&] { return transcript().find("ATDT5551234") != std::string::npos; };
  for (int i = 0; i < 250 && !dialled(); ++i) s.wait_until(dialled, Millis(20));
  ASSERT_TRUE(dialled());
  if (run.rows >= 12) {
    ASSERT_TRUE(s.wait_for_row(12, connection_row)) << s.screen_text();
    EXPECT_EQ(s.row_text(10), "ATDT5551234");
  }
  expect_banner(s);
  if (run.rows > 12 && run.rows < 23) {
    EXPECT_EQ(s.row_text(run.rows), "") << "a row below the terminal drawn on its last row";
  }
  s.send_char(' ');  // ends the pause
  expect_clean_ending(s, 0);
  for (int row = 1; row <= run.rows; ++row) EXPECT_EQ(s.row_text(row), "") << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Reliability, SmallTerminal, ::testing::Values(Size{20, 60}, Size{5, 20}, Size{1, 1}),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// A resize at any wait draws the whole screen again at the new size, and the
// wait goes on.
class Resize : public Reliability, public ::testing::WithParamInterface<Place> {};

TEST_P(Resize, DrawsTheScreenAgainAndTheWaitGoesOn) {
  Place place = GetParam();
  PtySession s(setup({place == Place::answer_loop ? "-a" : "-d"}));
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(23) == status_bar && s.row_text(10) != ""; })) << s.screen_text();
  Clock::time_point pause_began;
  if (place == Place::pause) {
    ASSERT_TRUE(dial_to_the_pause(s, "5551234"));
    pause_began = Clock::now();
  }
  std::string prompt = s.row_text(10);

  // Smaller: what fits is drawn again; the rows that no longer fit are gone.
  size_t seen = s.output().size();
  s.resize(20, 60);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\x1b[2J", seen) != std::string::npos; })) << "no redraw";
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == prompt.substr(0, 60); })) << s.screen_text();
  expect_banner(s);
  EXPECT_EQ(s.row_text(20), "");
  // Larger: the rows the small terminal lost come back, the status bar too.
  s.resize(30, 100);
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(23) == status_bar; })) << s.screen_text();
  expect_banner(s);
  EXPECT_EQ(s.row_text(10), prompt);
  EXPECT_FALSE(s.exited()) << "a resize ended the wait";

  switch (place) {
    case Place::number_prompt: ASSERT_TRUE(dial_through(s, "5551234")); break;
    case Place::answer_loop: s.send_key(VTERM_KEY_ESCAPE); break;
    default: break;  // the pause runs out by itself
  }
  expect_clean_ending(s, 0);
  if (place == Place::pause) {
    EXPECT_GE(Clock::now() - pause_began, Millis(4500)) << "the resize ended the pause early";
  }
  EXPECT_NE(transcript().find("57600\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Reliability, Resize, ::testing::Values(Place::number_prompt, Place::answer_loop, Place::pause),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// A terminal that answers no query: the program does not wait for the
// answer before it goes on. The proof is that an answer sent once the prompt
// shows is still taken as the answer to the start's question.
TEST_F(Reliability, SilentTerminalDoesNotDelayTheStart) {
  Launch run = setup({"-d"});
  run.answer_queries = false;
  auto started = Clock::now();
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  auto to_prompt = std::chrono::duration_cast<Millis>(Clock::now() - started);
  EXPECT_NE(s.output().find("\x1b[?u\x1b[c"), std::string::npos) << "the start's question";
  EXPECT_EQ(s.output().find("\x1b[>"), std::string::npos);
  s.send_bytes(kitty_answer + fence_answer);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\x1b[>") != std::string::npos; }))
      << "the question was given up before the prompt";
  RecordProperty("milliseconds_to_prompt", static_cast<int>(to_prompt.count()));
  ASSERT_TRUE(dial_to_the_pause(s, "5551234"));
  expect_clean_ending(s, 0);
  EXPECT_EQ(s.output().substr(s.output().size() - kKittyPop.size()), kKittyPop);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
}

// With an interpreter the question is waited for once, briefly, and the
// cursor position is never asked of a terminal that did not answer.
TEST_F(Reliability, SilentTerminalCostsOneShortWaitWithAnInterpreter) {
  auto time_to_prompt = [&](bool answers) {
    Launch run = setup({"-a"});
    run.answer_queries = answers;
    run.env.push_back("COMSPEC=" + dir.write_script("true.sh", "exit 0\n"));
    auto started = Clock::now();
    PtySession s(run);
    EXPECT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
    auto took = std::chrono::duration_cast<Millis>(Clock::now() - started);
    if (!answers) {
      EXPECT_EQ(s.output().find("\x1b[6n"), std::string::npos) << "cursor position asked";
    }
    s.send_key(VTERM_KEY_ESCAPE);
    expect_clean_ending(s, 0);
    return took;
  };
  Millis answering = time_to_prompt(true);
  Millis silent = time_to_prompt(false);
  RecordProperty("answering_ms", static_cast<int>(answering.count()));
  RecordProperty("silent_ms", static_cast<int>(silent.count()));
  EXPECT_LT(silent, answering + scaled_timeout(Millis(1000)));
}

// A terminal that cannot move its cursor (TERM=dumb: Emacs' shell, script
// logs) gets exactly the bytes that standard output in a pipe gets for the
// same keys, and not one sequence: nothing drawn, nothing asked. Its keys are
// read in raw mode, and its mode comes back at the end.
struct DumbCase {
  std::string name;
  std::vector<std::string> args;
  bool interpreter;    // a COMSPEC run, after which the cursor's place is wanted
  std::string prompt;  // the last bytes before the keys are read
  std::string keys;
  std::string after_keys;  // a pause follows this, ended with a key; empty: none
  std::string transcript;
};
void PrintTo(const DumbCase& c, std::ostream* out) { *out << c.name; }

class DumbTerminal : public Reliability, public ::testing::WithParamInterface<DumbCase> {
 protected:
  // The run to its end with the case's keys; the bytes that `stream` holds.
  std::string run_with_keys(Launch run, const std::function<const std::string&(const PtySession&)>& stream) {
    const DumbCase& c = GetParam();
    if (c.interpreter) run.env.push_back("COMSPEC=" + dir.write_script("true.sh", "exit 0\n"));
    std::remove(dir.file("com1.txt").c_str());
    PtySession s(run);
    auto shows = [&](const std::string& text) { return stream(s).find(text) != std::string::npos; };
    EXPECT_TRUE(s.wait_until([&] { return shows(c.prompt); })) << stream(s);
    EXPECT_TRUE(raw_mode(s.mode_now()));
    s.send_bytes(c.keys);
    if (!c.after_keys.empty()) {
      EXPECT_TRUE(s.wait_until([&] { return shows(c.after_keys); })) << stream(s);
      s.send_char(' ');  // ends the pause
    }
    expect_clean_ending(s, 0);
    EXPECT_EQ(s.input_left(), "");
    EXPECT_EQ(transcript(), c.transcript);
    return stream(s);
  }
};

TEST_P(DumbTerminal, GetsTheBytesOfARedirectedRun) {
  Launch piped = setup(GetParam().args);
  piped.stdout_pipe = true;
  std::string redirected = run_with_keys(piped,
                                         [](const PtySession& s) -> const std::string& { return s.stdout_bytes(); });
  Launch dumb = setup(GetParam().args);
  std::replace(dumb.env.begin(), dumb.env.end(), std::string("TERM=xterm-256color"), std::string("TERM=dumb"));
  ASSERT_NE(std::find(dumb.env.begin(), dumb.env.end(), "TERM=dumb"), dumb.env.end());
  std::string shown = run_with_keys(dumb, [](const PtySession& s) -> const std::string& { return s.output(); });
  std::cout << "dumb terminal: " << shown.size() << " bytes; standard output in a pipe: " << redirected.size()
            << " bytes; equal: " << (shown == redirected ? "yes" : "no") << "\n";
  RecordProperty("dumb_bytes", static_cast<int>(shown.size()));
  RecordProperty("redirected_bytes", static_cast<int>(redirected.size()));
  EXPECT_EQ(shown, redirected);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "a sequence on the dumb terminal";
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, DumbTerminal,
    ::testing::Values(
        DumbCase{
            "Dial", {"-d"}, false, "\r\nATDT", "5551234\r", connection_row + "\r\n", "ATZ\r\n57600\r\nATDT5551234\r\n"},
        DumbCase{"AnswerWithAnInterpreter", {"-a"}, true, answer_prompt, "\r", "", ""}),
    [](const auto& info) { return info.param.name; });

// Nor does a signal ending put a sequence on it.
TEST_F(Reliability, DumbTerminalGetsNoSequenceAtASignal) {
  Launch run = setup({"-d"});
  std::replace(run.env.begin(), run.env.end(), std::string("TERM=xterm-256color"), std::string("TERM=dumb"));
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\r\nATDT") != std::string::npos; })) << s.output();
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  expect_clean_ending(s, 128 + SIGTERM);
  EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << s.output();
}

// ---- job control

// SIGTSTP puts the terminal back as at an ending and stops the program; its
// process group is orphaned here (a session of its own), where a stop left
// to its default action would be discarded. SIGCONT takes the terminal back
// and draws the screen again, and the wait goes on.
TEST_F(Reliability, StopAndContinueAtTheNumberPrompt) {
  auto run = setup({"-d"});
  run.answer_queries = false;  // answered below, as a terminal with the keyboard protocol
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\x1b[?u\x1b[c") != std::string::npos; }));
  s.send_bytes(kitty_answer + fence_answer);
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s) && s.output().find("\x1b[>") != std::string::npos; }))
      << s.screen_text();
  s.send_text("55");
  ASSERT_TRUE(s.wait_for_row(10, "ATDT55")) << s.screen_text();

  size_t seen = s.output().size();
  ASSERT_EQ(kill(s.pid(), SIGTSTP), 0);
  ASSERT_TRUE(s.wait_stopped()) << "not stopped";
  EXPECT_EQ(s.stty_now(), s.stty_before()) << "the mode found at start, while stopped";
  // What it wrote before it stopped may still be on its way.
  EXPECT_TRUE(s.wait_until([&] { return s.output().find(kKittyPop + kSaneTail, seen) != std::string::npos; }))
      << "protocol popped, cursor back";
  EXPECT_TRUE(s.cursor_visible());
  // The shell has the terminal meanwhile and writes over the screen.
  s.write_as_another_program("\x1b[2J\x1b[H[1]+  Stopped    dialfrag -d\r\n$ fg\r\n");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10).empty(); }));

  seen = s.output().size();
  ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
  ASSERT_TRUE(s.wait_until([&] {
    return raw_mode(s.mode_now()) && s.row_text(10) == "ATDT55" && s.row_text(23) == status_bar && s.cursor_visible();
  })) << s.screen_text();
  EXPECT_NE(s.output().find("\x1b[>", seen), std::string::npos) << "protocol pushed again";
  expect_banner(s);
  s.send_text("51234");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(11, "DIALING 5551234..")) << s.screen_text();
  s.send_char(' ');
  expect_clean_ending(s, 0);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
}

// The shell never gets a hidden cursor, and the time stopped does not count
// as pause: the pause goes on for what was left of it.
TEST_F(Reliability, StopDuringThePauseShowsTheCursorAndThePauseGoesOn) {
  PtySession s(setup({"-d"}));
  ASSERT_TRUE(dial_to_the_pause(s, "5551234"));
  auto pause_began = Clock::now();
  ASSERT_TRUE(s.wait_until([&] { return !s.cursor_visible(); }));
  ASSERT_EQ(kill(s.pid(), SIGTSTP), 0);
  ASSERT_TRUE(s.wait_stopped()) << "not stopped";
  auto stopped_at = Clock::now();
  EXPECT_TRUE(s.wait_until([&] { return s.cursor_visible(); })) << "the shell gets the cursor back";
  EXPECT_EQ(s.stty_now(), s.stty_before());
  s.write_as_another_program("\x1b[2J");
  EXPECT_FALSE(s.wait_exit(Millis(1000))) << "ended while stopped";
  auto stopped_for = Clock::now() - stopped_at;
  ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(12) == connection_row && !s.cursor_visible(); })) << s.screen_text();
  EXPECT_TRUE(raw_mode(s.mode_now()));
  expect_clean_ending(s, 0);
  EXPECT_GE(Clock::now() - pause_began, Millis(4500) + stopped_for) << "the time stopped was taken as pause";
}

// While an interpreter runs, the terminal is the interpreter's: a stop is
// passed on to it, and the mode stays the interpreter's.
TEST_F(Reliability, StopWhileTheInterpreterRunsIsPassedOnToIt) {
  auto run = setup({"-a"});
  run.env.push_back("COMSPEC=" + dir.write_script("wait.sh",
                                                  "trap 'printf \"stop passed on\"' TSTP\n"
                                                  "stty raw -echo\n"
                                                  "printf 'interpreter running'\n"
                                                  "sleep 100 &\n"
                                                  "while :; do wait; done\n"));
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_text("interpreter running")) << s.screen_text();
  std::string child_mode = s.stty_now();
  ASSERT_NE(child_mode, s.stty_before());
  ASSERT_EQ(kill(s.pid(), SIGTSTP), 0);
  ASSERT_TRUE(s.wait_stopped()) << "not stopped";
  EXPECT_TRUE(s.wait_for_text("stop passed on")) << s.screen_text();
  EXPECT_EQ(s.stty_now(), child_mode);
  ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  expect_clean_ending(s, 128 + SIGTERM);
}

// An interpreter that ignores the end signal passed on to it: a second one
// ends the program at once, and the terminal gets its mode and exactly the
// put-back bytes.
TEST_F(Reliability, SecondEndSignalWhileTheInterpreterRunsEndsAtOnce) {
  auto run = setup({"-a"});
  for (const char* port : {"COM2", "COM3", "COM4", "PRN"})
    run.env.push_back(std::string("DIALFRAG_") + port + "=" + dir.file(port));
  run.env.push_back("COMSPEC=" + dir.write_script("wait.sh",
                                                  "trap '' TERM\n"
                                                  "stty raw -echo\n"
                                                  "printf 'interpreter running'\n"
                                                  "exec sleep 100\n"));
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_text("interpreter running")) << s.screen_text();
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  EXPECT_FALSE(s.wait_exit(Millis(300))) << "the first request waits for the interpreter";
  size_t seen = s.output().size();
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  expect_clean_ending(s, 128 + SIGTERM);
  EXPECT_EQ(s.output().substr(seen), "\x1b[0m\x1b[0 q\x1b[?25h");
}

// A stop passed on to an interpreter stops it (the kernel drops a terminal
// stop for the harness's orphaned process group, so the interpreter stops
// itself); the continue is passed on too, and it goes on.
TEST_F(Reliability, ContinueIsPassedOnToAStoppedInterpreter) {
  auto run = setup({"-a"});
  for (const char* port : {"COM2", "COM3", "COM4", "PRN"})
    run.env.push_back(std::string("DIALFRAG_") + port + "=" + dir.file(port));
  run.env.push_back("COMSPEC=" + dir.write_script("once.sh",
                                                  "[ -e \"$0.done\" ] && exit 0\n"
                                                  ": > \"$0.done\"\n"
                                                  "trap 'kill -STOP $$; printf \"interpreter went on\"; exit 0' TSTP\n"
                                                  "stty raw -echo\n"
                                                  "printf 'interpreter running'\n"
                                                  "sleep 100 &\n"
                                                  "while :; do wait; done\n"));
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_text("interpreter running")) << s.screen_text();
  std::string child_mode = s.stty_now();
  ASSERT_EQ(kill(s.pid(), SIGTSTP), 0);
  ASSERT_TRUE(s.wait_stopped()) << "not stopped";
  EXPECT_EQ(s.stty_now(), child_mode);
  s.wait_quiet(Millis(300));  // the interpreter stops too
  ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
  EXPECT_TRUE(s.wait_for_text("interpreter went on")) << s.screen_text();
  EXPECT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 0);
}

// The program keeps ignoring the end signals it was started with ignored;
// an interpreter it runs gets their default action back, and no signal
// blocked.
TEST_F(Reliability, InterpreterGetsTheDefaultSignalActions) {
  auto run = setup({"-a"});
  for (const char* port : {"COM2", "COM3", "COM4", "PRN"})
    run.env.push_back(std::string("DIALFRAG_") + port + "=" + dir.file(port));
  run.prefix = shell("trap '' INT QUIT TERM; exec \"$0\" \"$@\"");
  run.env.push_back("COMSPEC=" + dir.write_script("signals.sh",
                                                  "[ -e \"$0.done\" ] && exit 0\n"
                                                  "grep -E '^Sig(Ign|Blk)' /proc/$$/status > \"$0.done\"\n"));
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 0);
  std::string status = read_file(dir.file("signals.sh.done"));
  auto mask = [&](const std::string& name) {
    std::size_t at = status.find(name + ":");
    EXPECT_NE(at, std::string::npos) << status;
    return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + name.size() + 1), nullptr, 16);
  };
  const unsigned long long ends = 1ull << (SIGINT - 1) | 1ull << (SIGQUIT - 1) | 1ull << (SIGTERM - 1);
  EXPECT_EQ(mask("SigIgn") & ends, 0u) << status;
  EXPECT_EQ(mask("SigBlk"), 0u) << status;
}

// With descriptors too few for the signals' wake-up pipe, the program runs
// all the same: a dial session to its end, and a signal still ends it with
// the terminal put back.
TEST_F(Reliability, NoWakeUpPipe) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' checks open a pipe of their own, and fail for want of it.
  GTEST_SKIP() << "no descriptors to spare under the sanitizers";
#endif
  for (bool signalled : {false, true}) {
    SCOPED_TRACE(signalled ? "ended by a signal" : "to the end");
    auto run = setup({"-d"});
    for (const char* port : {"COM2", "COM3", "COM4", "PRN"})
      run.env.push_back(std::string("DIALFRAG_") + port + "=" + dir.file(port));
    run.prefix = shell("ulimit -n 5; exec \"$0\" \"$@\" 3>&- 4>&-");
    // Made beforehand: a new transcript's directory is opened beside it, a
    // descriptor these runs do not have to spare.
    dir.write("com1.txt", "");
    PtySession s(run);
    if (signalled) {
      ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); })) << s.screen_text();
      size_t seen = s.output().size();
      ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
      expect_clean_ending(s, 128 + SIGTERM);
      expect_terminal_modes_back(s, seen);
    } else {
      ASSERT_TRUE(dial_through(s, "5551234"));
      expect_clean_ending(s, 0);
      EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
    }
  }
}

// A terminal behind a slow link answers the start's question 300 ms late,
// after these runs have done their work: the ending waits for the answers
// and drops them, so that the shell gets none of them. A terminal that never
// answers holds the ending up for a second at most.
struct LateAnswerCase {
  std::string name;
  std::vector<std::string> args;
  bool settings;
  bool stdout_pipe;
  int code;
};
void PrintTo(const LateAnswerCase& c, std::ostream* out) { *out << c.name; }

class LateAnswers : public Reliability, public ::testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswers, NeverReachTheShell) {
  const LateAnswerCase& c = GetParam();
  if (!c.settings) std::remove(dir.file("MODEM.INI").c_str());
  for (bool silent : {false, true}) {
    auto run = setup(c.args);
    run.stdout_pipe = c.stdout_pipe;
    run.answer_delay = Millis(300);
    run.answer_queries = !silent;
    auto started = Clock::now();
    PtySession s(run);
    expect_clean_ending(s, c.code);
    auto took = std::chrono::duration_cast<Millis>(Clock::now() - started);
    EXPECT_EQ(s.input_left(), "") << (silent ? "silent" : "late") << " terminal";
    EXPECT_EQ(s.output().find("\x1b[>"), std::string::npos) << "no protocol pushed while ending";
    if (silent) {
      RecordProperty("silent_ms", static_cast<int>(took.count()));
      EXPECT_LT(took, scaled_timeout(Millis(3000))) << "the wait for answers is bounded";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reliability, LateAnswers,
                         ::testing::Values(LateAnswerCase{"Usage", {"-x"}, true, false, 0},
                                           LateAnswerCase{"ChatNotice", {"-qc"}, true, false, 0},
                                           LateAnswerCase{"ConfigNotice", {"-c"}, true, false, 0},
                                           LateAnswerCase{"EarlyReport", {"-d"}, false, true, 53}),
                         [](const auto& info) { return info.param.name; });

// The locale says nothing to the program: the screen is drawn in UTF-8 with
// the code page 437 glyphs, whatever the environment names.
class Locale : public Reliability, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Locale, DrawsTheSameGlyphsAndLeavesTheTerminalSane) {
  auto run = setup({"-d"});
  std::erase(run.env, std::string("LANG=C.UTF-8"));
  for (const std::string& entry : GetParam()) run.env.push_back(entry);
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  expect_banner(s);
  // A terminal in a Latin-1 locale sends a one-byte \xE4 for an umlaut: not a
  // character of UTF-8, so it is dropped and the keys around it are kept.
  s.send_bytes(
      "\xE4"
      "555\xE4");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(12, connection_row)) << s.screen_text();
  EXPECT_EQ(s.row_text(10), "ATDT555");
  s.send_char(' ');
  expect_clean_ending(s, 0);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT555\r\n");

  dir.write("MODEM.INI", example_settings);
  Launch usage = setup({"-x"});
  usage.env = run.env;
  PtySession u(usage);
  expect_clean_ending(u, 0);
  EXPECT_EQ(u.row_text(9), kUsageDial) << u.screen_text();
}

INSTANTIATE_TEST_SUITE_P(Reliability, Locale,
                         ::testing::Values(std::vector<std::string>{"LANG=C"}, std::vector<std::string>{"LC_ALL=POSIX"},
                                           std::vector<std::string>{"LANG=de_DE.ISO-8859-1", "LC_ALL=de_DE.ISO-8859-1"},
                                           std::vector<std::string>{"LANG=C.UTF-8", "LC_CTYPE=en_US.ISO-8859-15"}));

}  // namespace
