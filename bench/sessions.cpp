#include "sessions.h"

#include <fstream>
#include <memory>

#include "launcher.h"
#include "spawn_timing.h"
#include "support/line_flood.h"
#include "support/serial_pty.h"

namespace bench {
namespace {

constexpr Millis start_timeout(10000);
constexpr Millis key_timeout(2000);
constexpr Millis quiet(30);
constexpr Millis quiet_at_most(5000);
constexpr Millis pause_window(4000);  // of the five-second pause

const std::string number_prompt = "ATDT";
const std::string answer_prompt = "PRESS ENTER TO ANSWER THE PHONE(esc QUITS).";
const std::string last_dial_line = "CONNECTION ALMOST COMPLETE, QUITING.";
const std::string aborted_line = "ABORTED BY USER.";

// The screen's rows, each set off by a margin.
std::string screen_dump(const PtySession& term) {
  // The loop copies rows that end in a newline; text behind the last newline is left out.
  std::string text = term.screen_text(), out;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out += "  |" + text.substr(at, end + 1 - at);
  return out;
}

std::string failed(const PtySession& term, const std::string& what) {
  return what + " (cursor " + std::to_string(term.cursor_row()) + "," + std::to_string(term.cursor_col()) +
         (term.cursor_visible() ? " shown" : " hidden") + "); the screen:\n" + screen_dump(term);
}

Command command_for(const Setup& setup, std::vector<std::string> argv) {
  return Command{setup.launcher, setup.dir, std::move(argv), setup.env};
}

// Waits for the given time (or until the condition holds), reading any
// output, and reports the CPU time and wake-ups the program had meanwhile.
Idle measure_idle_until(LaunchedSession& launched, const std::function<bool()>& stop, Millis within) {
  // Both counters are read before and after the wait, and the difference is divided by the time
  // that really passed, since the condition may end the wait early. Over 4 s, 2 ms of CPU gives
  // 0.0005 and 8 switches give 2 per second. A counter that cannot be read, for instance because
  // the process is gone, leaves its figure at the initial value.
  int64_t cpu0 = cpu_ns(launched.pid());
  long switches0 = context_switches(launched.pid());
  int64_t t0 = now_ns();
  launched.terminal().wait_until(stop, within);
  int64_t cpu1 = cpu_ns(launched.pid());
  long switches1 = context_switches(launched.pid());
  double wall = static_cast<double>(now_ns() - t0);
  Idle idle;
  if (cpu0 >= 0 && cpu1 >= 0) idle.cpu = static_cast<double>(cpu1 - cpu0) / wall;
  if (switches0 >= 0 && switches1 >= 0) idle.wakeups = static_cast<double>(switches1 - switches0) / (wall / 1e9);
  return idle;
}

Idle measure_idle(LaunchedSession& launched, int ms) {
  // The condition never holds, so the screen cannot cut the measurement short.
  return measure_idle_until(
      launched, [] { return false; }, Millis(ms));
}

// The number prompt shows the typed text, with the cursor right behind it.
bool at_number(const PtySession& term, const std::string& typed) {
  // The row must match exactly, so a missing or left-over digit fails. With "55" typed the row is
  // "ATDT55", six characters, and the cursor must be in column 7.
  return term.row_text(10) == number_prompt + typed && term.cursor_visible() && term.cursor_row() == 10 &&
         term.cursor_col() == static_cast<int>(number_prompt.size() + typed.size()) + 1;
}

// Sends a key and waits until the screen shows its effect; the time taken in microseconds, or -1.
double timed_key(PtySession& term, std::string_view key, const std::function<bool()>& shown) {
  // The clock starts before the key is sent, so the time covers sending it, the program's work and
  // reading the screen back.
  int64_t t0 = now_ns();
  term.send_bytes(key);
  if (!term.wait_until(shown, key_timeout)) return -1;
  return static_cast<double>(now_ns() - t0) / 1e3;
}

}  // namespace

DialRun run_dial(const Setup& setup, std::string_view number, int idle_ms) {
  DialRun run;
  // Creates the file or empties it, so that what is read at the end comes from this run alone.
  std::ofstream(setup.serial, std::ios::trunc).close();
  LaunchedSession launched(command_for(setup, {setup.dialfrag, "-d"}));
  if (!launched.started()) {
    run.failure = "the launcher did not start dialfrag";
    return run;
  }
  PtySession& term = launched.terminal();
  std::string typed;
  if (!term.wait_until([&] { return at_number(term, typed); }, start_timeout)) {
    run.failure = failed(term, "no number prompt (\"ATDT\" on row 10 with the cursor behind it)");
    return run;
  }
  term.wait_quiet(quiet, quiet_at_most);
  // Screens are recorded in a fixed order: the prompt, one after each digit, the pause, and the
  // final screen. A number of 7 digits gives 10.
  run.screens.push_back(screen_of(term.terminal()));
  run.at_prompt = measure_idle(launched, idle_ms);

  for (char digit : number) {
    // The condition refers to this string, so the digit is added before the key is sent; otherwise
    // the old screen would already satisfy the wait.
    typed += digit;
    double us = timed_key(term, std::string_view(&digit, 1), [&] { return at_number(term, typed); });
    if (us < 0) {
      run.failure = failed(term, "the typed digit was not echoed at the number prompt");
      return run;
    }
    run.latency_us.push_back(us);
    run.screens.push_back(screen_of(term.terminal()));
  }

  term.send_bytes("\r");
  // Waits for the hidden cursor as well as the text, so the recorded screen does not catch the
  // program between the two.
  auto pausing = [&] { return term.row_text(12) == last_dial_line && !term.cursor_visible(); };
  if (!term.wait_until(pausing, start_timeout)) {
    run.failure = failed(term, "no \"" + last_dial_line + "\" on row 12 after Enter");
    return run;
  }
  // Taken before the quiet wait, so that this wait counts as part of the pause.
  int64_t pause_start = now_ns();
  term.wait_quiet(quiet, quiet_at_most);
  run.screens.push_back(screen_of(term.terminal()));

  // CPU over most of the pause, read while the program still runs.
  auto cleared = [&] { return term.row_text(12).empty(); };
  run.in_pause = measure_idle_until(launched, cleared, pause_window);
  // The measurement may have stopped at its time window with the pause still running, so the clear
  // is awaited here in any case.
  if (!term.wait_until(cleared, Millis(10000))) {
    run.failure = failed(term, "the screen was not cleared after the pause");
    return run;
  }
  run.pause_s = static_cast<double>(now_ns() - pause_start) / 1e9;

  if (!term.wait_exit(start_timeout)) {
    run.failure = failed(term, "dialfrag did not end after the clear");
    return run;
  }
  // Read after the exit, when the last output is in the emulator and the usage report is complete.
  run.screens.push_back(screen_of(term.terminal()));
  run.output = term.output();
  run.maxrss_kb = launched.usage().maxrss_kb;
  run.exit_code = launched.usage().exit_code;
  run.serial = dialfrag::test::read_file(setup.serial);
  return run;
}

TypingRun run_typing(const Setup& setup, int pairs) {
  TypingRun run;
  LaunchedSession launched(command_for(setup, {setup.dialfrag, "-d"}));
  if (!launched.started()) {
    run.failure = "the launcher did not start dialfrag";
    return run;
  }
  PtySession& term = launched.terminal();
  if (!term.wait_until([&] { return at_number(term, ""); }, start_timeout)) {
    run.failure = failed(term, "no number prompt");
    return run;
  }
  term.wait_quiet(quiet, quiet_at_most);
  for (int i = 0; i < pairs; ++i) {
    // Digits repeat after 9, so the eleventh pair types '0' again. Each is erased before the next,
    // which keeps the expected text to one digit; every pair adds two latencies, the digit's and
    // then the Backspace's.
    std::string digit(1, static_cast<char>('0' + i % 10));
    double typed = timed_key(term, digit, [&] { return at_number(term, digit); });
    // Backspace is not sent when the digit failed to show.
    double erased = typed < 0 ? -1 : timed_key(term, "\x7f", [&] { return at_number(term, ""); });
    if (typed < 0 || erased < 0) {
      run.failure = failed(term, "a digit or its Backspace was not echoed at the number prompt");
      return run;
    }
    run.latency_us.push_back(typed);
    run.latency_us.push_back(erased);
  }
  // Enter dials the empty number; a key ends the pause that follows.
  term.send_bytes("\r");
  if (!term.wait_until([&] { return term.row_text(12) == last_dial_line; }, start_timeout)) {
    run.failure = failed(term, "no \"" + last_dial_line + "\" on row 12 after Enter");
    return run;
  }
  term.send_bytes(" ");
  if (!term.wait_exit(start_timeout)) run.failure = failed(term, "a key did not end the pause");
  return run;
}

TypingRun run_cat_typing(const Setup& setup, int keys, int idle_ms) {
  TypingRun run;
  // In raw mode the terminal neither echoes nor holds input back for a full line, so a byte that
  // comes back was written by cat.
  LaunchedSession launched(command_for(setup, {"/bin/cat"}), true);
  if (!launched.started()) {
    run.failure = "the launcher did not start /bin/cat";
    return run;
  }
  PtySession& term = launched.terminal();
  term.wait_quiet(quiet, quiet_at_most);
  if (idle_ms > 0) run.idle = measure_idle(launched, idle_ms);
  for (int i = 0; i < keys; ++i) {
    // The size is taken before the key is sent, and any growth beyond it counts as the echo.
    size_t before = term.output().size();
    double us = timed_key(term, "x", [&] { return term.output().size() > before; });
    if (us < 0) {
      run.failure = "cat did not echo a key";
      return run;
    }
    run.latency_us.push_back(us);
  }
  return run;  // the session's end kills cat
}

AnswerRun run_answer_abort(const Setup& setup, int idle_ms) {
  AnswerRun run;
  LaunchedSession launched(command_for(setup, {setup.dialfrag, "-a"}));
  if (!launched.started()) {
    run.failure = "the launcher did not start dialfrag";
    return run;
  }
  PtySession& term = launched.terminal();
  if (!term.wait_until([&] { return term.row_text(10) == answer_prompt; }, start_timeout)) {
    run.failure = failed(term, "no answer prompt on row 10");
    return run;
  }
  term.wait_quiet(quiet, quiet_at_most);
  run.at_prompt = measure_idle(launched, idle_ms);

  term.send_bytes("\x1b");
  if (!term.wait_until([&] { return term.row_text(11) == aborted_line; }, key_timeout)) {
    run.failure = failed(term, "no \"" + aborted_line + "\" on row 11 after Esc");
    return run;
  }
  // The pause is timed from the moment the abort line is seen until its row is empty again.
  int64_t pause_start = now_ns();
  if (!term.wait_until([&] { return term.row_text(11).empty(); }, Millis(5000))) {
    run.failure = failed(term, "the screen was not cleared after the pause");
    return run;
  }
  run.pause_s = static_cast<double>(now_ns() - pause_start) / 1e9;
  term.wait_exit(start_timeout);
  return run;
}

AnswerRun run_answer_on_a_silent_line(const Setup& setup, int idle_ms) {
  // Lives until the function returns, so the line stays open for the whole run.
  dialfrag::test::SerialPty line;
  Setup on_line = setup;
  // Works on a copy, leaving the caller's setup alone. An existing entry is replaced but none is
  // added, so the environment must already contain one for the silent line to be used.
  for (std::string& entry : on_line.env)
    if (entry.starts_with("DIALFRAG_COM1=")) entry = line.env_entry(1);
  return run_answer_abort(on_line, idle_ms);
}

LineDialRun run_dial_on_a_line(const Setup& setup, std::string_view number, bool flood) {
  LineDialRun run;
  dialfrag::test::SerialPty line;
  Setup on_line = setup;
  for (std::string& entry : on_line.env)
    if (entry.starts_with("DIALFRAG_COM1=")) entry = line.env_entry(1);
  LaunchedSession launched(command_for(on_line, {setup.dialfrag, "-d"}));
  if (!launched.started()) {
    run.failure = "the launcher did not start dialfrag";
    return run;
  }
  PtySession& term = launched.terminal();
  term.watch(line);
  if (!term.wait_until([&] { return at_number(term, ""); }, start_timeout)) {
    run.failure = failed(term, "no number prompt");
    return run;
  }
  std::unique_ptr<dialfrag::test::LineFlood> flooding;
  if (flood) flooding = std::make_unique<dialfrag::test::LineFlood>(line.master_fd(), "RING\r\n");
  // Past the one-second spacing after the last preparation command, so that
  // the dial command goes out as soon as Enter is taken.
  term.wait_until([] { return false; }, Millis(1200));
  term.send_bytes(number);
  if (!term.wait_until([&] { return at_number(term, std::string(number)); }, start_timeout)) {
    run.failure = failed(term, "the number was not echoed");
    return run;
  }
  const std::string dial = "ATDT" + std::string(number) + "\r";
  int64_t enter = now_ns();
  term.send_bytes("\r");
  if (!term.wait_until([&] { return line.received().find(dial) != std::string::npos; }, Millis(20000))) {
    run.failure = failed(term, "the dial command did not reach the line");
    return run;
  }
  run.dial_ms = static_cast<double>(now_ns() - enter) / 1e6;
  if (!term.wait_until([&] { return term.row_text(12) == last_dial_line; }, start_timeout)) {
    run.failure = failed(term, "no \"" + last_dial_line + "\" on row 12 after Enter");
    return run;
  }
  int64_t pause_start = now_ns();
  if (!term.wait_until([&] { return term.row_text(12).empty(); }, Millis(30000))) {
    run.failure = failed(term, "the screen was not cleared after the pause");
    return run;
  }
  run.pause_s = static_cast<double>(now_ns() - pause_start) / 1e9;
  if (!term.wait_exit(start_timeout)) {
    run.failure = failed(term, "dialfrag did not end after the clear");
    return run;
  }
  run.maxrss_kb = launched.usage().maxrss_kb;
  return run;
}

}  // namespace bench
