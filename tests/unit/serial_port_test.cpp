// What a port's path may be and what may be done with it: paths resolved
// before anything is made, a port's kind settled at its first command,
// terminals that are no modem line, ports held by other programs, writes
// held back by flow control, and paths shown safely. In-process on the fake
// host, with real files, links and pseudo-terminals where it is about the
// machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "modem/command_channel.h"
#include "modem/interpreter.h"
#include "modem/serial_port.h"
#include "platform/serial_device.h"
#include "support/console_test.h"
#include "support/fake_host.h"
#include "support/line_modes.h"
#include "support/serial_pty.h"
#include "support/temp_dir.h"

namespace dialfrag {
namespace {

using namespace test;

constexpr Nanos ms = 1'000'000;

// The ports' files are real files of a scratch directory.
class PortTest : public ConsoleTest {
 protected:
  void configure_host() override {
    ConsoleTest::configure_host();
    fake.use_real_directory();
  }
  // One command to COMn, with the environment given.
  void send(std::string_view command, int port = 1) {
    send_modem_command(console, lines, Text(command), Text(std::to_string(port)));
  }
  WorkingDir dir;
  ModemLines lines;
};

// A name under /dev that no machine has.
std::string absent_device() { return "dialfrag-test-nonexistent-" + std::to_string(::getpid()); }

// --- Paths judged once resolved ---------------------------------------------

// Every spelling of a place under /dev, and every link that points nowhere,
// is refused as a missing device: nothing is made, there or at the link's
// target, and the ending says 68.
TEST_F(PortTest, PathsThatNameADeviceAreNeverCreated) {
  fake.use_real_serial_devices();
  const std::string name = absent_device();
  std::filesystem::create_directory_symlink("/dev", dir.file("devlink"));
  std::filesystem::create_symlink("/dev/" + name, dir.file("dangling"));
  std::filesystem::create_symlink(dir.file("nothing"), dir.file("dangling-here"));
  std::filesystem::create_directory(dir.file("sub"));
  struct Case {
    std::string path;
    std::string hint;
  } cases[] = {
      {"//dev/" + name, "; is the device plugged in?"},
      {"/./dev/" + name, "; is the device plugged in?"},
      {"/dev/../dev/" + name, "; is the device plugged in?"},
      {dir.file("sub") + "/../devlink/" + name, "; is the device plugged in?"},
      {dir.file("devlink") + "/" + name, "; is the device plugged in?"},
      {dir.file("dangling"), "; a link to nothing, not created"},
      {dir.file("dangling-here"), "; a link to nothing, not created"},
  };
  std::vector<std::string> before = dir.entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ModemLines fresh;
    fake.set_environment({"DIALFRAG_COM1=" + c.path});
    send_modem_command(console, fresh, Text("ATZ"), Text("1"));
    EXPECT_EQ(status_text(console), ("COM1: No such file or directory" + c.hint + " (" + c.path + ")").substr(0, 80));
    EXPECT_TRUE(fresh.first_failure.failed);
    EXPECT_EQ(fresh.first_failure.kind, ErrorKind::device_unavailable);
    EXPECT_FALSE(std::filesystem::exists("/dev/" + name));
    EXPECT_EQ(dir.entries(), before);
  }
  std::filesystem::remove("/dev/" + name);  // should a planted fault have made it
}

// A transcript is still made where the resolved path lies outside /dev,
// however it is spelt.
TEST_F(PortTest, TranscriptsAreMadeWhereverTheyResolveOutsideDev) {
  fake.use_real_serial_devices();
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_directory(dir.file("s"));
  std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("sublink"));
  struct Case {
    std::string path, made;
  } cases[] = {
      {dir.file("sub") + "/../plain", "plain"},
      {dir.path() + "//sublink/./through-link", "sub/through-link"},
      {"modem.log", "modem.log"},  // relative to the current directory
      // A directory of one letter, and a name the root directory has too:
      // made in its own directory, never looked for at the root.
      {"s/tmp", "s/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ModemLines fresh;
    fake.set_environment({"DIALFRAG_COM1=" + c.path});
    send_modem_command(console, fresh, Text("ATZ"), Text("1"));
    EXPECT_FALSE(fresh.first_failure.failed) << status_text(console);
    EXPECT_EQ(dir.read(c.made), "ATZ\r\n");
  }
}

// An empty variable is an error of its own, never the default device: the
// host is not even asked.
TEST_F(PortTest, EmptyVariableIsAnErrorNotTheDefault) {
  fake.devices["/dev/ttyS1"] = modem_line_device();
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "headless");
    fake.stdout_console = terminal;
    fake.stdout_out.clear();
    restart_console();
    ModemLines fresh;
    fake.set_environment({"DIALFRAG_COM2="});
    send_modem_command(console, fresh, Text("ATZ"), Text("2"));
    if (terminal) EXPECT_EQ(status_text(console), "COM2: DIALFRAG_COM2 is set but empty");
    else EXPECT_EQ(fake.stdout_out, "Cannot write to COM2: DIALFRAG_COM2 is set but empty\r\n");
    EXPECT_EQ(failure_line(fresh.first_failure), "ATZ did not reach COM2 (DIALFRAG_COM2 is set but empty)");
    EXPECT_EQ(fresh.first_failure.kind, ErrorKind::device_unavailable);
  }
  EXPECT_TRUE(fake.serial_requests.empty());
  EXPECT_EQ(fake.devices["/dev/ttyS1"].bytes, "");
  EXPECT_EQ(fake.modem_line_opens, 0);
}

// --- A port's kind settled at its first command --------------------------------

// A device that is gone later is "went away" for the rest of the run, and
// its path is never made a file; a transcript that is gone is made again.
TEST_F(PortTest, DeviceThatWentAwayIsNeverMadeAFile) {
  fake.devices[dir.file("modem")] = modem_line_device();
  fake.set_environment({"DIALFRAG_COM1=" + dir.file("modem"), "DIALFRAG_COM2=" + dir.file("log")});
  send("ATZ");
  send("AT", 2);
  ASSERT_FALSE(lines.first_failure.failed) << status_text(console);
  fake.devices.erase(dir.file("modem"));
  fake.devices.erase(dir.file("log"));
  for (const char* command : {"ATDT5", "ATH"}) {
    send(command);
    EXPECT_EQ(status_text(console), "COM1: the device went away since the first command (" + dir.file("modem") + ")");
    EXPECT_EQ(fake.devices.count(dir.file("modem")), 0u) << command;
  }
  EXPECT_EQ(failure_line(lines.first_failure),
            "ATDT5 did not reach COM1 (" + dir.file("modem") + ": the device went away)");
  EXPECT_EQ(lines.first_failure.kind, ErrorKind::device_unavailable);
  // A plain file now where the device was is no device either.
  fake.devices[dir.file("modem")] = FakeDevice{};
  send("ATH");
  EXPECT_EQ(fake.devices[dir.file("modem")].bytes, "");
  send("AT", 2);
  EXPECT_EQ(fake.devices[dir.file("log")].bytes, "AT\r\n");
}

// The same on the machine: a link to a pseudo-terminal that is removed, and
// a pseudo-terminal whose far end is closed.
TEST_F(PortTest, VanishedLinkAndClosedFarEndOnTheMachine) {
  fake.use_real_serial_devices();
  SerialPty port;
  std::filesystem::create_symlink(port.slave_path(), dir.file("modem"));
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string far_closed = ::ttyname(slave);
  fake.set_environment({"DIALFRAG_COM1=" + dir.file("modem"), "DIALFRAG_COM2=" + far_closed});
  send("ATZ");
  send("ATZ", 2);
  ASSERT_FALSE(lines.first_failure.failed) << status_text(console);
  std::filesystem::remove(dir.file("modem"));
  ::close(master);
  send("ATDT5");
  EXPECT_EQ(status_text(console), "COM1: the device went away since the first command (" + dir.file("modem") + ")");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("modem"))));
  send("ATDT5", 2);
  EXPECT_EQ(status_text(console), ("COM2: the device went away since the first command (" + far_closed + ")"));
  EXPECT_EQ(lines.first_failure.kind, ErrorKind::device_unavailable);
  EXPECT_EQ(port.finish(), "ATZ\r\n");
  ::close(slave);
}

// A device at the first command that is still there later but cannot be
// written: a node with no port behind it now (a link moved to one) went
// away; one that may no longer be written is refused for that, not taken
// for gone.
TEST_F(PortTest, DeviceRefusedAfterItsFirstCommand) {
  fake.use_real_serial_devices();
  SerialPty first, second;
  std::filesystem::create_symlink(first.slave_path(), dir.file("modem"));
  int locked = ::posix_openpt(O_RDWR | O_NOCTTY);  // never unlocked: opening its far end fails
  ASSERT_GE(locked, 0);
  ASSERT_EQ(::grantpt(locked), 0);
  fake.set_environment({"DIALFRAG_COM1=" + dir.file("modem"), "DIALFRAG_COM2=" + second.slave_path()});
  send("ATZ");
  send("ATZ", 2);
  ASSERT_FALSE(lines.first_failure.failed) << status_text(console);

  std::filesystem::remove(dir.file("modem"));
  std::filesystem::create_symlink(::ptsname(locked), dir.file("modem"));
  send("ATDT5");
  EXPECT_EQ(status_text(console), "COM1: the device went away since the first command (" + dir.file("modem") + ")");
  EXPECT_EQ(failure_line(lines.first_failure),
            "ATDT5 did not reach COM1 (" + dir.file("modem") + ": the device went away)");

  ModemLines later = lines;
  later.first_failure = {};
  ASSERT_EQ(::chmod(second.slave_path().c_str(), 0600), 0);
  bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  else ::chmod(second.slave_path().c_str(), 0);
  send_modem_command(console, later, Text("ATDT5"), Text("2"));
  if (root) ::setfsuid(0);
  EXPECT_EQ(status_text(console),
            "COM2: Permission denied; check the permissions of the path (" + second.slave_path() + ")");
  EXPECT_EQ(failure_line(later.first_failure),
            "ATDT5 did not reach COM2 (" + second.slave_path() + ": permission denied)");
  EXPECT_EQ(later.first_failure.kind, ErrorKind::permission_denied);
  ::chmod(second.slave_path().c_str(), 0620);
  EXPECT_EQ(first.finish(), "ATZ\r\n");
  EXPECT_EQ(second.finish(), "ATZ\r\n");
  ::close(locked);
}

// A device node with nothing behind it (here the far end of a
// pseudo-terminal that was never unlocked) at the first command: 68 with the hint.
TEST_F(PortTest, NodeWithNoPortBehindItHasTheHint) {
  fake.use_real_serial_devices();
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  std::string path = ::ptsname(master);
  fake.set_environment({"DIALFRAG_COM1=" + path});
  send("ATZ");
  EXPECT_EQ(status_text(console), "COM1: Input/output error; no serial port behind this device (" + path + ")");
  EXPECT_EQ(failure_line(lines.first_failure), "ATZ did not reach COM1 (" + path + ": no serial port behind it)");
  EXPECT_EQ(lines.first_failure.kind, ErrorKind::device_unavailable);
  ::close(master);
}

// --- Terminals that are no modem line -----------------------------------------

// A pseudo-terminal in the kernel's default mode, as a terminal is.
struct CookedPty : SerialPty {
  CookedPty() {
    termios mode = slave_mode();
    kernel_default_mode(mode);
    set_slave_mode(mode);
  }
};

bool same_flags(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

// A child that makes the terminal at `path` the controlling terminal of a
// session of its own, and waits to be killed.
struct SessionLeader {
  pid_t pid = -1;
  explicit SessionLeader(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::setsid();
      int fd = ::open(path.c_str(), O_RDWR);
      if (fd >= 0) ::ioctl(fd, TIOCSCTTY, 0);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~SessionLeader() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// The program's own terminal and another session's are refused untouched:
// their mode stays, nothing reaches them, and their input is not read.
TEST_F(PortTest, TerminalsThatAreNoModemLineAreRefusedUntouched) {
  fake.use_real_serial_devices();
  CookedPty own, other;
  int own_fd = ::open(own.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own_fd, 0);
  fake.own_terminal_fds = {own_fd};
  auto leader = std::make_unique<SessionLeader>(other.slave_path());
  pid_t session = leader->pid;
  ASSERT_GT(session, 0);
  termios own_before = own.slave_mode(), other_before = other.slave_mode();
  fake.set_environment({"DIALFRAG_COM1=" + own.slave_path(), "DIALFRAG_COM2=" + other.slave_path()});
  send("ATZ");
  EXPECT_EQ(status_text(console), "COM1: the program's own terminal, not a modem line (" + own.slave_path() + ")");
  EXPECT_EQ(failure_line(lines.first_failure),
            "ATZ did not reach COM1 (" + own.slave_path() + ": the program's own terminal)");
  send("ATZ", 2);
  EXPECT_EQ(status_text(console), ("COM2: the terminal of dialfrag_unit (process " + std::to_string(session) +
                                   "), not a modem line (" + other.slave_path() + ")")
                                      .substr(0, 80));
  EXPECT_EQ(failure_line(lines.first_failure),
            "ATZ did not reach COM1 (" + own.slave_path() + ": the program's own terminal)");
  EXPECT_EQ(lines.first_failure.kind, ErrorKind::device_unavailable);
  EXPECT_TRUE(same_flags(own_before, own.slave_mode()));
  EXPECT_TRUE(same_flags(other_before, other.slave_mode()));
  leader.reset();  // their other ends go, so that all they got can be read
  ::close(own_fd);
  EXPECT_EQ(own.finish(), "");
  EXPECT_EQ(other.finish(), "");
}

// --- Ports held by another program --------------------------------------------

// Lock files: the process id in ten characters and a newline, made only
// while no live process other than this one holds one.
TEST(LockFiles, TakenAtomicallyStaleOnesReplacedLiveOnesKept) {
  TempDir locks;
  const std::string name = "LCK..ttyUSB0";
  auto pid_text = [](pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return std::string(text);
  };
  // The oldest form: the id as four bytes, in the machine's order.
  auto binary = [](pid_t pid) {
    int32_t id = pid;
    return std::string(reinterpret_cast<const char*>(&id), sizeof id);
  };
  // A process that has surely ended: a child, reaped.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  struct Case {
    const char* what;
    std::string before;  // the lock file's content, "" for none
    pid_t holder;        // who is said to hold the port
    std::string after;
  } cases[] = {
      {"none", "", 0, pid_text(::getpid())},
      {"stale", pid_text(gone), 0, pid_text(::getpid())},
      {"ours from before", pid_text(::getpid()), 0, pid_text(::getpid())},
      {"unreadable", "garbage\n", 0, pid_text(::getpid())},
      {"live", pid_text(::getppid()), ::getppid(), pid_text(::getppid())},
      {"live, short form", std::to_string(::getppid()) + "\n", ::getppid(), std::to_string(::getppid()) + "\n"},
      {"live, binary", binary(::getppid()), ::getppid(), binary(::getppid())},
      {"stale, binary", binary(gone), 0, pid_text(::getpid())},
      // Four bytes that neither begin nor end with a zero are text, whatever
      // follows the digits.
      {"live, one digit and zeros", std::string("1\0\0\n", 4), 1, std::string("1\0\0\n", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(locks.file(name));
    if (!c.before.empty()) locks.write(name, c.before);
    EXPECT_EQ(lock_file_holder({locks.path()}, name), c.holder);
    std::vector<std::string> taken;
    EXPECT_EQ(take_lock_files({locks.path(), locks.path()}, name, taken), c.holder);
    EXPECT_EQ(locks.read(name), c.after);
    EXPECT_EQ(taken.size(), c.holder == 0 ? 1u : 0u);
    remove_lock_files(taken);
    EXPECT_EQ(locks.exists(name), c.holder != 0);
    EXPECT_EQ(locks.entries().size(), c.holder != 0 ? 1u : 0u) << "no temporary file left";
  }
  // A directory we may not write is passed over.
  ASSERT_EQ(::chmod(locks.path().c_str(), 0555), 0);
  std::filesystem::remove(locks.file(name));
  std::vector<std::string> taken;
  bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  pid_t holder = take_lock_files({locks.path(), "/nonexistent-dialfrag-locks"}, name, taken);
  if (root) ::setfsuid(0);
  EXPECT_EQ(holder, 0);
  EXPECT_TRUE(taken.empty());
  ::chmod(locks.path().c_str(), 0755);
  // Descriptor 0 free (standard input closed) is a descriptor like any
  // other for the temporary file: the lock is taken all the same.
  int saved_stdin = ::dup(0);
  ASSERT_GE(saved_stdin, 0);
  ::close(0);
  holder = take_lock_files({locks.path()}, name, taken);
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(taken, std::vector<std::string>{locks.file(name)});
  EXPECT_EQ(locks.read(name), pid_text(::getpid()));
  remove_lock_files(taken);
  EXPECT_TRUE(locks.entries().empty()) << "no temporary file left";
}

// A port that another program holds gets nothing: a lock file naming a live
// process, an exclusive flock, exclusive mode. A stale lock file is
// replaced, and no lock file is left once the write is done.
TEST_F(PortTest, PortHeldByAnotherProgramGetsNothing) {
  fake.use_real_serial_devices();
  TempDir locks;
  fake.lock_directories = {locks.path()};
  SerialPty port;
  const std::string lock = lock_file_name(port.slave_path());
  fake.set_environment({"DIALFRAG_COM1=" + port.slave_path()});
  char live[16];
  std::snprintf(live, sizeof live, "%10d\n", static_cast<int>(::getppid()));
  std::string parent = process_name(::getppid());

  locks.write(lock, live);
  send("ATZ");
  EXPECT_EQ(status_text(console), ("COM1: in use by " + shown_path(parent) + " (process " +
                                   std::to_string(::getppid()) + ") (" + port.slave_path() + ")")
                                      .substr(0, 80));
  EXPECT_EQ(lines.first_failure.kind, ErrorKind::device_unavailable);
  EXPECT_EQ(locks.read(lock), live) << "another's lock file is left alone";

  locks.write(lock, "    999999\n");  // no such process
  send("AT1");
  EXPECT_EQ(locks.entries(), std::vector<std::string>{}) << "the stale one replaced, ours removed";

  int other = ::open(port.slave_path().c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  send("AT2");
  EXPECT_EQ(status_text(console), "COM1: in use by another program (" + port.slave_path() + ")");
  ::flock(other, LOCK_UN);
  ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
  send("AT3");
  EXPECT_EQ(status_text(console), "COM1: in use by another program (exclusive mode) (" + port.slave_path() + ")");
  ::ioctl(other, TIOCNXCL);
  ::close(other);
  send("AT4");
  EXPECT_EQ(port.finish(), "AT1\r\nAT4\r\n");
  EXPECT_TRUE(locks.entries().empty());
}

// --- A write held back by flow control ------------------------------------------

class HeldWriteTest : public PortTest {
 protected:
  void configure_host() override {
    PortTest::configure_host();
    fake.stdin_console = true;
    fake.devices["/dev/ttyUSB0"] = modem_line_device(true);
    fake.set_environment({"DIALFRAG_COM1=/dev/ttyUSB0"});
  }
};

// An end signal ends the program at once, through its ending, and what is
// still held back is dropped.
TEST_F(HeldWriteTest, EndSignalEndsTheProgramAtOnce) {
  fake.signal(500 * ms, SIGTERM);
  Nanos start = fake.clock;
  StepEnd end = error_of([&] { send("ATZ"); });
  EXPECT_EQ(end.kind, Ending::signalled);
  EXPECT_EQ(end.exit_code, 128 + SIGTERM);
  EXPECT_EQ(fake.clock - start, 500 * ms);
  EXPECT_EQ(fake.devices["/dev/ttyUSB0"].bytes, "");
}

// A key is taken when it comes and kept for the prompt; a stop stops the
// program at once and its time is not counted against the patience.
TEST_F(HeldWriteTest, KeyIsKeptAndStopActsAtOnce) {
  fake.type("5", 400 * ms);
  fake.stop(600 * ms, 10'000 * ms);
  Nanos start = fake.clock;
  send("ATZ");
  EXPECT_EQ(fake.stops, 1);
  EXPECT_EQ(fake.clock - start, 3'000 * ms + 10'000 * ms) << "held back for its patience, stopped time aside";
  EXPECT_GE(fake.serial_interruptions, 2);
  EXPECT_EQ(status_text(console), "COM1: output held back for 3 seconds, abandoned (/dev/ttyUSB0)");
  EXPECT_EQ(poll_key(console), Text("5"));
  EXPECT_EQ(lines.first_failure.kind, ErrorKind::device_io_error);
}

// With standard input not the console, the keys are not the program's: a
// key does not end the write's wait, a signal still does.
TEST_F(HeldWriteTest, KeysOfAnotherProgramDoNotInterrupt) {
  fake.stdin_console = false;
  restart_console();
  fake.type("5", 400 * ms);
  send("ATZ");
  EXPECT_EQ(fake.serial_interruptions, 0);
  ASSERT_FALSE(fake.serial_requests.empty());
  EXPECT_TRUE(fake.serial_requests.back().wake);
  EXPECT_FALSE(fake.serial_requests.back().watch_terminal);
}

// The same on a real line held back by flow control: only the wake-up the
// setup names ends the wait early (standard input with a byte waiting is
// none); otherwise the write is abandoned once its patience is over, and
// what it held never reaches the line when it flows again.
TEST(HeldLine, OnlyTheNamedWakeUpEndsTheWaitEarly) {
  int wake[2], input[2];
  ASSERT_EQ(::pipe(wake), 0);
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::write(wake[1], "w", 1), 1);
  ASSERT_EQ(::write(input[1], "x", 1), 1);
  int saved_stdin = ::dup(0);
  ASSERT_GE(saved_stdin, 0);
  ::dup2(input[0], 0);
  constexpr auto patience = std::chrono::milliseconds(1000);
  struct Case {
    const char* what;
    int wake_fd;  // -1: the setup names none
    DeviceWrite::Status status;
  } cases[] = {
      {"none named", -1, DeviceWrite::timed_out},
      {"the signals' pipe", wake[0], DeviceWrite::interrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SerialPty port;
    port.stop_output();
    SerialSetup setup;
    setup.patience = std::chrono::nanoseconds(patience).count();
    if (c.wake_fd >= 0) setup.wake_fd = c.wake_fd;
    DeviceRequest request;
    request.path = port.slave_path();
    request.wake = true;
    request.watch_terminal = true;
    SerialWriteState state;
    auto start = std::chrono::steady_clock::now();
    DeviceWrite write = write_serial_device(state, setup, request, "ATZ\r\n");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(write.status, c.status);
    if (c.status == DeviceWrite::timed_out) {
      EXPECT_GE(waited, patience);
    } else {
      EXPECT_LT(waited, patience);
    }
    abandon_serial_write(state);
    EXPECT_EQ(state.fd, -1);
    port.start_output();
    EXPECT_EQ(port.finish(), "");
  }
  ::dup2(saved_stdin, 0);
  for (int fd : {saved_stdin, wake[0], wake[1], input[0], input[1]}) ::close(fd);
}

// --- Paths shown safely ----------------------------------------------------------

// Control bytes and bytes over 126 of a path are '?' in every message: row
// 25, the byte stream and the ending's line.
TEST_F(PortTest, ControlBytesInAPathAreShownAsQuestionMarks) {
  fake.use_real_serial_devices();
  std::string path = dir.file("no\x1b]0;x\x07\x1b[2J\x9b\xff/com1");
  std::string shown = dir.file("no?]0;x??[2J?\?/com1");
  fake.set_environment({"DIALFRAG_COM1=" + path});
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "headless");
    fake.stdout_console = terminal;
    fake.stdout_out.clear();
    restart_console();
    ModemLines fresh;
    send_modem_command(console, fresh, Text("ATZ"), Text("1"));
    if (terminal) EXPECT_EQ(status_text(console), ("COM1: No such file or directory (" + shown + ")").substr(0, 80));
    else EXPECT_EQ(fake.stdout_out, "Cannot write to COM1 (" + shown + "): No such file or directory\r\n");
    EXPECT_EQ(failure_line(fresh.first_failure), "ATZ did not reach COM1 (" + shown + ": no such file or directory)");
  }
}

}  // namespace
}  // namespace dialfrag
