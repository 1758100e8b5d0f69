// Terminal and serial line modes for the tests that run on pseudo-terminals:
// a terminal mode unlike the default, the mode a serial port has after
// boot, settings a user may have chosen, and the check that the program
// left a line raw and the rest alone.
#pragma once

#include <termios.h>

#include <cstdio>
#include <string>

namespace dialfrag::test {

// The kernel's default mode for a serial port (`stty sane`, HUPCL on):
// echo, canonical input, signal characters, CR to NL on input, NL to CR NL
// on output, XON/XOFF.
inline void kernel_default_mode(termios& mode) {
  mode.c_iflag = BRKINT | ICRNL | IMAXBEL | IXON;
  mode.c_oflag = OPOST | ONLCR;
  mode.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  mode.c_cflag = (mode.c_cflag & CBAUD) | CS8 | CREAD | HUPCL;
}

// A terminal mode unlike a pseudo-terminal's default, so that a mode put
// back cannot pass for one reset to the default.
inline void unusual_mode(termios& mode) {
  mode.c_cc[VERASE] = 0x08;
  mode.c_cc[VMIN] = 3;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHOK | IEXTEN);
  mode.c_iflag |= IXANY;
  mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  cfsetispeed(&mode, B9600);
  cfsetospeed(&mode, B9600);
}

// Line settings a user sets with stty before a call, none of them the
// default. (A pseudo-terminal forces CS8 without parity, so character size
// and parity cannot be varied on one.)
inline void user_line_settings(termios& mode) {
  cfsetspeed(&mode, B57600);
  mode.c_cflag |= CSTOPB | CRTSCTS | CLOCAL;
  mode.c_iflag |= IXOFF | IXANY;
}

// The mode a modem line must be left in: raw (no echo, no canonical input,
// no signal characters, no input translation, no output processing, no
// software flow control) with HUPCL off, and everything else (CRTSCTS, the
// speed and the data format included) as it was.
inline termios raw_line(termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                         IXANY);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  return mode;
}

// Empty when `after` is raw_line(before); otherwise what differs.
inline std::string raw_line_difference(const termios& before, const termios& after) {
  termios expected = raw_line(before);
  std::string out;
  auto compare = [&](const char* name, unsigned long want, unsigned long got) {
    if (want == got) return;
    char line[96];
    std::snprintf(line, sizeof line, "%s: expected %lx, got %lx\n", name, want, got);
    out += line;
  };
  compare("iflag", expected.c_iflag, after.c_iflag);
  compare("oflag", expected.c_oflag, after.c_oflag);
  compare("cflag", expected.c_cflag, after.c_cflag);
  compare("lflag", expected.c_lflag, after.c_lflag);
  compare("ispeed", cfgetispeed(&expected), cfgetispeed(&after));
  compare("ospeed", cfgetospeed(&expected), cfgetospeed(&after));
  for (int i = 0; i < NCCS; ++i) compare("c_cc", expected.c_cc[i], after.c_cc[i]);
  return out;
}

}  // namespace dialfrag::test
