// A stand-in for a Hayes modem at the far end of a pseudo-terminal pair, set
// as modems leave the factory (E1, V1): it echoes every byte it receives and
// answers each command line that begins with AT with CR LF "OK" CR LF. The
// near end, the serial port the program writes, starts in the mode the
// kernel gives a serial port after boot, so that a program that leaves the
// line echoing gets the modem's answers echoed back to the modem, which
// answers them in turn. The near end is held open for the whole test, so
// that it keeps its mode between commands as a serial port does (a
// pseudo-terminal that nobody holds open starts again in the default mode).
// The modem runs in a thread of its own while the test waits for the screen.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/serial_pty.h"

namespace dialfrag::test {

class FakeModem {
 public:
  using Clock = std::chrono::steady_clock;

  // A command line as the modem took it: the bytes up to its CR (a line
  // feed left over from the previous line dropped), and when the CR came.
  struct Command {
    std::string text;
    Clock::time_point at;
  };

  // A script line: what the modem answers to a command that begins with
  // `command` (letter case aside; "" for any), `delay` after the command's CR,
  // instead of its OK.
  struct Reply {
    std::string command;
    std::string bytes;
    Millis delay{0};
  };

  // `adjust` changes the near end's mode after the kernel's default is set.
  // A modem with `echo` off does not echo what it receives (ATE0); one with
  // `silent` answers nothing at all (off, or ATQ1); one with `numeric` gives
  // its results as numbers ended by CR (ATV0), "0" CR for OK.
  explicit FakeModem(const std::function<void(termios&)>& adjust = {}, std::vector<Reply> script = {}, bool echo = true,
                     bool silent = false, bool numeric = false);
  ~FakeModem();
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  const std::string& port_path() const { return line_.slave_path(); }
  // The near end's mode before the run, and now.
  const termios& mode_before() const { return mode_before_; }
  termios mode_now() const { return line_.slave_mode(); }

  // Once the program has ended: goes on answering until nothing has arrived
  // for `quiet`, then stops. Returns every byte the modem received.
  const std::string& finish(Millis quiet = Millis(300));
  // The command lines received; complete once finish() has returned.
  const std::vector<Command>& commands() const { return commands_; }
  // Bytes the modem sends of its own accord (RING, the other side's data).
  void send(std::string_view bytes);
  // What waits unread at the program's side of the line.
  std::string unread_at_port() { return line_.unread_at_port(); }
  // A command line taken so far: complete, in order (safe while running).
  bool received_command(std::string_view prefix);
  // The line itself, for bytes of the test's own once finish() has returned.
  SerialPty& line() { return line_; }

 private:
  void run();
  void take(const char* bytes, size_t count, Clock::time_point at);

  SerialPty line_;
  std::vector<Reply> script_;
  bool echo_ = true;
  bool silent_ = false;
  bool numeric_ = false;
  struct Due {
    Clock::time_point at;
    std::string bytes;
  };
  std::vector<Due> due_;  // replies waiting for their time
  std::mutex commands_lock_;
  termios mode_before_{};
  int stop_[2] = {-1, -1};
  Millis quiet_{0};
  std::thread thread_;
  // Owned by the thread until it has been joined.
  std::string received_;
  std::string pending_;
  std::vector<Command> commands_;
};

}  // namespace dialfrag::test
