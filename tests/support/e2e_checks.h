// Checks of the end-to-end tests on a program's ending, and the dial
// session's way through to it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/pty_harness.h"
#include "support/screen_texts.h"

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

// The dial session from its number prompt to the pause: waits for the
// prompt with the cursor behind it, types the number and Enter, and waits
// for the connection row below the dialing row.
inline ::testing::AssertionResult dial_to_the_pause(PtySession& s, const std::string& number) {
  if (!s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); }))
    return ::testing::AssertionFailure() << "no number prompt; screen:\n" << s.screen_text();
  s.send_text(number);
  s.send_key(VTERM_KEY_ENTER);
  if (!s.wait_for_row(12, connection_row))
    return ::testing::AssertionFailure() << "no connection row; screen:\n" << s.screen_text();
  if (s.row_text(11) != "DIALING " + number + "..")
    return ::testing::AssertionFailure() << "row 11 reads \"" << s.row_text(11) << '"';
  return ::testing::AssertionSuccess();
}

// The same, and a key ends the pause; the ending is the caller's to check.
inline ::testing::AssertionResult dial_through(PtySession& s, const std::string& number) {
  ::testing::AssertionResult to_the_pause = dial_to_the_pause(s, number);
  if (to_the_pause) s.send_char(' ');
  return to_the_pause;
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
