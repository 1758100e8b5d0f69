// A pseudo-terminal standing in for a serial port: the program writes the
// port's side (pass slave_path() as DIALFRAG_COMn) and the bytes arrive on
// the master, where the test reads them.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "support/process.h"

namespace dialfrag::test {

class SerialPty {
 public:
  SerialPty();
  ~SerialPty();
  SerialPty(const SerialPty&) = delete;
  SerialPty& operator=(const SerialPty&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  std::string env_entry(int port = 1) const;  // "DIALFRAG_COM1=/dev/pts/N"

  // Everything received so far (reads what is waiting, never blocks).
  const std::string& received();
  // Waits until the received bytes contain the needle.
  bool wait_for(std::string_view needle, Millis timeout = default_timeout);
  // The port's mode as the program left it.
  termios slave_mode() const;
  void set_slave_mode(const termios& mode);
  // The port holds its output back (tcflow), as a line whose flow control
  // has stopped it; no byte that arrives at the port starts it again.
  void stop_output();
  // The held-back output flows again.
  void start_output();
  // The modem's side goes away (its emulator ended): what it had received
  // is kept, and the port's node is gone once nobody holds it.
  void close_far_end();
  // What waits at the port's side unread (the program left it there).
  std::string unread_at_port();
  // Bytes through the line in its mode now: written at the far end (the
  // modem's side) and read at the port, or written at the port and read at
  // the far end. Returns what arrived by the time all of it had, or by the
  // timeout; what was waiting before is dropped. Only while the line is not
  // otherwise read (no FakeModem thread).
  std::string far_to_port(std::string_view bytes, Millis timeout = scaled_timeout(Millis(3000)));
  std::string port_to_far(std::string_view bytes, Millis timeout = scaled_timeout(Millis(3000)));
  // Once the program has ended: collects every byte still in flight and
  // returns all bytes received. The port cannot be used afterwards.
  const std::string& finish(Millis timeout = default_timeout);

  int master_fd() const { return master_; }
  void drain();  // reads what is waiting into received()

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string received_;
  termios mode_{};  // the port's mode once finish() has closed our side
};

}  // namespace dialfrag::test
