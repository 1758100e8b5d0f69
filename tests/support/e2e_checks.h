// Checks of the end-to-end tests on a program's ending.
#pragma once

#include <gtest/gtest.h>

#include "support/pty_harness.h"

namespace dialfrag::test {

// The terminal as it was found, the cursor visible, nothing of the
// alternate screen.
inline void expect_sane_terminal(const PtySession& s) {
  EXPECT_EQ(s.stty_after(), s.stty_before());
  EXPECT_TRUE(s.cursor_visible());
  for (const char* alternate : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"})
    EXPECT_EQ(s.output().find(alternate), std::string::npos) << "alternate screen used";
}

// Every ending: the program ends with the exit code and leaves the terminal sane.
inline void expect_clean_ending(PtySession& s, int code) {
  ASSERT_TRUE(s.wait_exit()) << "the program did not end; screen:\n" << s.screen_text();
  EXPECT_EQ(s.exit_code(), code) << s.screen_text();
  expect_sane_terminal(s);
}

// The key wait after a report drops keys typed during its short delay:
// press until the program ends.
inline void press_until_exit(PtySession& s) {
  for (int attempt = 0; attempt < 20 && !s.exited(); ++attempt) {
    s.send_char('x');
    if (s.wait_exit(Millis(1000))) return;
  }
}

}  // namespace dialfrag::test
