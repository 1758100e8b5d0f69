// The serial ports on the real machine: a port that goes away, ports held by
// another program, terminals that are no modem line, a write held back by
// flow control, and paths with control bytes. The real binary on a
// pseudo-terminal, a scripted modem or a bare pseudo-terminal as the port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_checks.h"
#include "support/pty_harness.h"
#include "support/pty_modem.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace dialfrag::test {
namespace {

using Clock = std::chrono::steady_clock;

class Ports : public ::testing::Test {
 protected:
  Ports() { dir.write("MODEM.INI", example_settings); }

  // COM1 at the path; COM2 to COM4 and the printer are files of the test's own.
  Launch setup(std::vector<std::string> args, const std::string& com1) const {
    Launch run = launch_in(dir, std::move(args), com1);
    for (int port = 2; port <= 4; ++port)
      run.env.push_back("DIALFRAG_COM" + std::to_string(port) + "=" + dir.file("com" + std::to_string(port)));
    run.env.push_back("DIALFRAG_PRN=" + dir.file("printer"));
    return run;
  }

  TempDir dir;
};

std::string lock_content(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// The lock file of a device in /run/lock, removed at the end of the scope;
// empty when the test may not write there.
struct RunLock {
  std::string path;
  explicit RunLock(const std::string& device) {
    std::string candidate = "/run/lock/LCK.." + device.substr(device.rfind('/') + 1);
    if (::access("/run/lock", W_OK) == 0) path = candidate;
  }
  ~RunLock() {
    if (!path.empty()) std::filesystem::remove(path);
  }
};

// Bytes from the modem's side, waiting at the port, as they are, for whoever reads it.
void far_end_says(SerialPty& port, std::string_view bytes) {
  termios mode = port.slave_mode();
  cfmakeraw(&mode);
  port.set_slave_mode(mode);
  ASSERT_EQ(::write(port.master_fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A process that has surely ended: a child, reaped.
pid_t ended_process() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// --- A port that goes away --------------------------------------------------

// The link to the modem is removed at the number prompt (its emulator was
// stopped): the dial command reaches nothing, no file takes its place, and
// the run says so with 68.
TEST_F(Ports, VanishedLinkIsNeverMadeAFile) {
  FakeModem modem;
  std::string link = dir.file("modem");
  std::filesystem::create_symlink(modem.port_path(), link);
  PtySession s(setup({"-d"}, link));
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.row_text(25) == "COM1: OK"; }))
      << s.screen_text();
  std::filesystem::remove(link);
  ASSERT_TRUE(dial_through(s, "5551234"));
  expect_clean_ending(s, 68);
  EXPECT_EQ(s.row_text(1), ("ATDT5551234 did not reach COM1 (" + link + ": the device went away)").substr(0, 80));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "made a file";
  EXPECT_EQ(modem.finish(), "ATZ\r\n57600\r\n");
}

// The far end of the port closes (the emulator behind a pseudo-terminal
// ended): the same, with the port's own path.
TEST_F(Ports, ClosedFarEndIsDeviceUnavailable) {
  SerialPty port;
  std::string path = port.slave_path();
  PtySession s(setup({"-d"}, path));
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); })) << s.screen_text();
  port.close_far_end();
  ASSERT_TRUE(dial_through(s, "5551234"));
  expect_clean_ending(s, 68);
  EXPECT_EQ(s.row_text(1), ("ATDT5551234 did not reach COM1 (" + path + ": the device went away)").substr(0, 80));
  EXPECT_EQ(port.received(), "ATZ\r\n57600\r\n");
}

// --- Ports held by another program ----------------------------------------------

// A lock file that names a live process: nothing is written, its file is
// left alone, and the message names the holder.
TEST_F(Ports, LiveLockFileKeepsTheProgramOff) {
  SerialPty port;
  RunLock lock(port.slave_path());
  if (lock.path.empty()) GTEST_SKIP() << "/run/lock cannot be written here";
  write_file(lock.path, lock_content(::getpid()));
  far_end_says(port, "RING\r\n");
  PtySession s(setup({"-a"}, port.slave_path()));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_EQ(s.row_text(25),
            ("COM1: in use by dialfrag_e2e (process " + std::to_string(::getpid()) + ") (" + port.slave_path() + ")")
                .substr(0, 80));
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 68);
  EXPECT_EQ(read_file(lock.path), lock_content(::getpid()));
  EXPECT_EQ(port.unread_at_port(), "RING\r\n") << "the line was read";
  EXPECT_EQ(port.finish(), "");
}

// Another program's exclusive flock on the device: the same.
TEST_F(Ports, ExclusiveFlockKeepsTheProgramOff) {
  SerialPty port;
  int other = ::open(port.slave_path().c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  far_end_says(port, "RING\r\n");
  PtySession s(setup({"-a"}, port.slave_path()));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_EQ(s.row_text(25),
            ("COM1: in use by dialfrag_e2e (process " + std::to_string(::getpid()) + ") (" + port.slave_path() + ")")
                .substr(0, 80));
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 68);
  EXPECT_EQ(port.unread_at_port(), "RING\r\n") << "the line was read";
  ::close(other);
  EXPECT_EQ(port.finish(), "");
}

// Where /proc/locks cannot be read (a container or a chroot that lacks it)
// the flock's holder is not known: the port is refused all the same. The
// run is made in a private mount namespace with a socket in its place,
// which no one can open; where one cannot be made the program is not run.
TEST_F(Ports, FlockWithNoListOfLocksKeepsTheProgramOff) {
  std::string socket_path = dir.file("locks");
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string hide = "mount --bind " + socket_path + " /proc/locks";
  if (std::system(("unshare --mount --propagation private /bin/sh -c '" + hide + "' 2>/dev/null").c_str()) != 0) {
    ::close(listener);
    GTEST_SKIP() << "no private mount namespace here";
  }
  SerialPty port;
  int other = ::open(port.slave_path().c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  far_end_says(port, "RING\r\n");
  Launch run = setup({"-a"}, port.slave_path());
  run.prefix = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", hide + " && exec \"$0\" \"$@\""};
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_EQ(s.row_text(25), "COM1: in use by another program (" + port.slave_path() + ")");
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 68);
  EXPECT_EQ(port.unread_at_port(), "RING\r\n") << "the line was read";
  ::close(other);
  ::close(listener);
  EXPECT_EQ(port.finish(), "");
}

// A stale lock file is replaced by the program's own while a write is held
// back by flow control, and none is left after the run. The held write
// goes through once the line lets it.
TEST_F(Ports, StaleLockFileIsReplacedAndGoneAfterTheRun) {
  FakeModem modem;
  RunLock lock(modem.port_path());
  if (lock.path.empty()) GTEST_SKIP() << "/run/lock cannot be written here";
  write_file(lock.path, lock_content(ended_process()));
  modem.line().stop_output();
  PtySession s(setup({"-a"}, modem.port_path()));
  // Nothing is drawn while the write is held back: the file is looked at in steps.
  bool ours = false;
  for (int step = 0; step < 50 && !ours; ++step) {
    s.wait_quiet(Millis(20), Millis(40));
    ours = read_file(lock.path) == lock_content(s.pid());
  }
  ASSERT_TRUE(ours) << "the lock file holds \"" << read_file(lock.path) << '"';
  modem.line().start_output();
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  s.send_key(VTERM_KEY_ENTER);
  expect_clean_ending(s, 0);
  EXPECT_FALSE(std::filesystem::exists(lock.path));
  EXPECT_EQ(modem.finish(), "ATZ\r\n57600\r\nATA\r\n");
}

// --- An empty variable ---------------------------------------------------------

// Set but empty is an error, never the default device. The run is made in a
// private mount namespace whose /dev/ttyS0 to /dev/ttyS3 are files of the
// test's own, so that not even a program that took the default reaches a
// device; where one cannot be made the program is not run.
TEST_F(Ports, EmptyVariableIsNeverTheDefaultDevice) {
  if (std::system("unshare --mount --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "no private mount namespace here";
  std::string mounts = "set -e";
  for (int n = 0; n <= 3; ++n) {
    std::string stand_in = "ttyS" + std::to_string(n);
    dir.write(stand_in, "");
    // A default device that is missing is never created, so it needs no stand-in.
    mounts += "; if [ -e /dev/" + stand_in + " ]; then mount --bind " + dir.file(stand_in) + " /dev/" + stand_in +
              "; fi";
  }
  Launch run = setup({"-a"}, "");
  run.env.push_back("DIALFRAG_COM1=");
  dir.write("enter", "\r");
  run.stdin_path = dir.file("enter");
  run.prefix = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", mounts + "; exec \"$0\" \"$@\""};
  HeadlessResult headless = run_headless(run);
  EXPECT_EQ(headless.exit_code, 68) << headless.out << headless.err;
  EXPECT_NE(headless.out.find("Cannot write to COM1: DIALFRAG_COM1 is set but empty\r\n"), std::string::npos)
      << headless.out;
  EXPECT_NE(headless.out.find("ATZ did not reach COM1 (DIALFRAG_COM1 is set but empty)"), std::string::npos)
      << headless.out;
  for (int n = 0; n <= 3; ++n) EXPECT_EQ(dir.read("ttyS" + std::to_string(n)), "") << "ttyS" << n;
}

// --- Terminals that are no modem line -----------------------------------------

// The program's own terminal, by any name: refused, and not one command
// reaches it (the screen would show "57600", which the program never prints).
TEST_F(Ports, OwnTerminalIsRefused) {
  for (const char* path : {"/dev/tty", "/dev/stdout", "/proc/self/fd/0"}) {
    SCOPED_TRACE(path);
    PtySession s(setup({"-a"}, path));
    ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
    EXPECT_EQ(s.row_text(25), std::string("COM1: the program's own terminal, not a modem line (") + path + ")");
    EXPECT_EQ(s.output().find("57600\r\n"), std::string::npos);
    EXPECT_EQ(s.row_text(9), "");
    s.send_key(VTERM_KEY_ESCAPE);
    expect_clean_ending(s, 68);
    EXPECT_EQ(s.row_text(1), std::string("ATZ did not reach COM1 (") + path + ": the program's own terminal)");
  }
}

// Another session's terminal (a login, someone's shell) keeps its mode and
// gets nothing.
TEST_F(Ports, AnotherSessionsTerminalIsRefused) {
  SerialPty other;
  termios before = other.slave_mode();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t leader = ::fork();
  if (leader == 0) {
    ::setsid();
    int fd = ::open(other.slave_path().c_str(), O_RDWR);
    if (fd >= 0) ::ioctl(fd, TIOCSCTTY, 0);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  {
    PtySession s(setup({"-a"}, other.slave_path()));
    ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
    EXPECT_EQ(s.row_text(25), ("COM1: the terminal of dialfrag_e2e (process " + std::to_string(leader) +
                               "), not a modem line (" + other.slave_path() + ")")
                                  .substr(0, 80));
    s.send_key(VTERM_KEY_ESCAPE);
    expect_clean_ending(s, 68);
  }
  termios after = other.slave_mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::kill(leader, SIGKILL);
  ::waitpid(leader, nullptr, 0);
  EXPECT_EQ(other.finish(), "");
}

// --- A write held back by flow control ----------------------------------------

// A signal acts at once while flow control holds a command back: SIGTERM
// ends the program through its ending, SIGTSTP stops it.
TEST_F(Ports, HeldWriteGivesWayToSignals) {
  for (int sig : {SIGTERM, SIGTSTP}) {
    SCOPED_TRACE(sig);
    SerialPty port;
    port.stop_output();
    PtySession s(setup({"-a"}, port.slave_path()));
    ASSERT_TRUE(s.wait_for_text("dialfrag")) << s.screen_text();
    std::this_thread::sleep_for(Millis(300));  // the first command is held back by now
    auto sent = Clock::now();
    ::kill(s.pid(), sig);
    if (sig == SIGTSTP) {
      ASSERT_TRUE(s.wait_stopped());
      EXPECT_LT(Clock::now() - sent, Millis(1500)) << "the stop waited for the write";
      ::kill(s.pid(), SIGCONT);
      ::kill(s.pid(), SIGTERM);
    }
    ASSERT_TRUE(s.wait_exit());
    if (sig == SIGTERM) {
      EXPECT_LT(Clock::now() - sent, Millis(1500)) << "the end waited for the write";
    }
    EXPECT_EQ(s.stty_after(), s.stty_before());
    EXPECT_EQ(port.finish(), "");
  }
}

// --- Paths shown safely --------------------------------------------------------

// A path with terminal controls in it reaches no terminal raw: headless, on
// TERM=dumb, and on row 25 and in the ending's line of a full terminal.
TEST_F(Ports, ControlBytesInAPathNeverReachTheTerminal) {
  std::string path = dir.file("no\x1b]0;owned\x07\x1b[2J\x9b/com1");
  std::string shown = dir.file("no?]0;owned??[2J?/com1");
  std::string line = "Cannot write to COM1 (" + shown + "): No such file or directory";
  Launch quiet = setup({"-a"}, path);
  dir.write("enter", "\r");
  quiet.stdin_path = dir.file("enter");
  HeadlessResult headless = run_headless(quiet);
  EXPECT_EQ(headless.exit_code, 68);
  EXPECT_NE(headless.out.find(line), std::string::npos) << headless.out;
  EXPECT_EQ(headless.out.find('\x1b'), std::string::npos) << headless.out;
  for (const char* term : {"TERM=dumb", "TERM=xterm-256color"}) {
    SCOPED_TRACE(term);
    Launch run = setup({"-a"}, path);
    for (std::string& entry : run.env)
      if (entry.starts_with("TERM=")) entry = term;
    PtySession s(run);
    ASSERT_TRUE(s.wait_for_text("PRESS ENTER")) << s.screen_text();
    s.send_key(VTERM_KEY_ESCAPE);
    expect_clean_ending(s, 68);
    for (const char* raw : {"\x1b]0;owned", "\x1b[2J\x9b"})
      EXPECT_EQ(s.output().find(raw), std::string::npos) << "a raw control of the path";
    EXPECT_NE(s.screen_text().find("no?]0;owned??[2J?/com1"), std::string::npos) << s.screen_text();
  }
}

}  // namespace
}  // namespace dialfrag::test
