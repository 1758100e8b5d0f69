#include "sessions.h"

#include <fstream>
#include <sstream>

#include "pty_terminal.h"

namespace bench {
namespace {

constexpr int start_timeout_ms = 10000;
constexpr int key_timeout_ms = 2000;
constexpr int quiet_ms = 30;
constexpr int pause_window_ms = 4000;  // of the five-second pause

const std::string number_prompt = "ATDT";
const std::string answer_prompt = "PRESS ENTER TO ANSWER THE PHONE(esc QUITS).";
const std::string last_dial_line = "CONNECTION ALMOST COMPLETE, QUITING.";
const std::string aborted_line = "ABORTED BY USER.";

std::string screen_dump(const PtyTerminal& term) {
  std::string out;
  for (int r = 1; r <= screen_rows; ++r) out += "  |" + term.row_text(r) + "\n";
  return out;
}

std::string failed(const PtyTerminal& term, const std::string& what) {
  return what + " (cursor " + std::to_string(term.cursor_row()) + "," + std::to_string(term.cursor_col()) +
         (term.cursor_visible() ? " shown" : " hidden") + "); the screen:\n" + screen_dump(term);
}

Launch launch_for(const Setup& setup, std::vector<std::string> argv) {
  return Launch{setup.launcher, setup.dir, std::move(argv), setup.env};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Waits for the given time (or until the condition holds), reading any
// output, and reports the CPU time and wake-ups the program had meanwhile.
Idle measure_idle_until(PtyTerminal& term, const std::function<bool()>& stop, int ms) {
  int64_t cpu0 = cpu_ns(term.pid());
  long switches0 = context_switches(term.pid());
  int64_t t0 = now_ns();
  term.wait_until(stop, ms);
  int64_t cpu1 = cpu_ns(term.pid());
  long switches1 = context_switches(term.pid());
  double wall = static_cast<double>(now_ns() - t0);
  Idle idle;
  if (cpu0 >= 0 && cpu1 >= 0) idle.cpu = static_cast<double>(cpu1 - cpu0) / wall;
  if (switches0 >= 0 && switches1 >= 0) idle.wakeups = static_cast<double>(switches1 - switches0) / (wall / 1e9);
  return idle;
}

Idle measure_idle(PtyTerminal& term, int ms) {
  return measure_idle_until(term, [] { return false; }, ms);
}

// The number prompt shows the typed text, with the cursor right behind it.
bool at_number(const PtyTerminal& term, const std::string& typed) {
  return term.row_text(10) == number_prompt + typed && term.cursor_visible() && term.cursor_row() == 10 &&
         term.cursor_col() == static_cast<int>(number_prompt.size() + typed.size()) + 1;
}

// Sends a key and waits until the screen shows its effect; the time taken in microseconds, or -1.
double timed_key(PtyTerminal& term, std::string_view key, const std::function<bool()>& shown) {
  int64_t t0 = now_ns();
  term.send(key);
  if (!term.wait_until(shown, key_timeout_ms)) return -1;
  return static_cast<double>(now_ns() - t0) / 1e3;
}

}  // namespace

DialRun run_dial(const Setup& setup, std::string_view number, int idle_ms) {
  DialRun run;
  std::ofstream(setup.serial, std::ios::trunc).close();
  PtyTerminal term;
  if (!term.start(launch_for(setup, {setup.dialfrag, "-d"}))) {
    run.failure = "the launcher did not start dialfrag";
    return run;
  }
  std::string typed;
  if (!term.wait_until([&] { return at_number(term, typed); }, start_timeout_ms)) {
    run.failure = failed(term, "no number prompt (\"ATDT\" on row 10 with the cursor behind it)");
    return run;
  }
  term.wait_quiet(quiet_ms);
  run.screens.push_back(term.screen());
  run.at_prompt = measure_idle(term, idle_ms);

  for (char digit : number) {
    typed += digit;
    double us = timed_key(term, std::string_view(&digit, 1), [&] { return at_number(term, typed); });
    if (us < 0) {
      run.failure = failed(term, "the typed digit was not echoed at the number prompt");
      return run;
    }
    run.latency_us.push_back(us);
    run.screens.push_back(term.screen());
  }

  term.send("\r");
  auto pausing = [&] { return term.row_text(12) == last_dial_line && !term.cursor_visible(); };
  if (!term.wait_until(pausing, start_timeout_ms)) {
    run.failure = failed(term, "no \"" + last_dial_line + "\" on row 12 after Enter");
    return run;
  }
  int64_t pause_start = now_ns();
  term.wait_quiet(quiet_ms);
  run.screens.push_back(term.screen());

  // CPU over most of the pause, read while the program still runs.
  auto cleared = [&] { return term.row_text(12).empty(); };
  run.in_pause = measure_idle_until(term, cleared, pause_window_ms);
  if (!term.wait_until(cleared, 10000)) {
    run.failure = failed(term, "the screen was not cleared after the pause");
    return run;
  }
  run.pause_s = static_cast<double>(now_ns() - pause_start) / 1e9;

  if (!term.wait_end(start_timeout_ms)) {
    run.failure = failed(term, "dialfrag did not end after the clear");
    return run;
  }
  run.screens.push_back(term.screen());
  run.output = term.output();
  run.maxrss_kb = term.usage().maxrss_kb;
  run.exit_code = term.usage().exit_code;
  run.serial = read_file(setup.serial);
  return run;
}

TypingRun run_typing(const Setup& setup, int pairs) {
  TypingRun run;
  PtyTerminal term;
  if (!term.start(launch_for(setup, {setup.dialfrag, "-d"}))) {
    run.failure = "the launcher did not start dialfrag";
    return run;
  }
  if (!term.wait_until([&] { return at_number(term, ""); }, start_timeout_ms)) {
    run.failure = failed(term, "no number prompt");
    return run;
  }
  term.wait_quiet(quiet_ms);
  for (int i = 0; i < pairs; ++i) {
    std::string digit(1, static_cast<char>('0' + i % 10));
    double typed = timed_key(term, digit, [&] { return at_number(term, digit); });
    double erased = typed < 0 ? -1 : timed_key(term, "\x7f", [&] { return at_number(term, ""); });
    if (typed < 0 || erased < 0) {
      run.failure = failed(term, "a digit or its Backspace was not echoed at the number prompt");
      return run;
    }
    run.latency_us.push_back(typed);
    run.latency_us.push_back(erased);
  }
  // Enter dials the empty number; a key ends the pause that follows.
  term.send("\r");
  if (!term.wait_until([&] { return term.row_text(12) == last_dial_line; }, start_timeout_ms)) {
    run.failure = failed(term, "no \"" + last_dial_line + "\" on row 12 after Enter");
    return run;
  }
  term.send(" ");
  if (!term.wait_end(start_timeout_ms)) run.failure = failed(term, "a key did not end the pause");
  return run;
}

TypingRun run_cat_typing(const Setup& setup, int keys, int idle_ms) {
  TypingRun run;
  PtyTerminal term(true);
  if (!term.start(launch_for(setup, {"/bin/cat"}))) {
    run.failure = "the launcher did not start /bin/cat";
    return run;
  }
  term.wait_quiet(quiet_ms);
  if (idle_ms > 0) run.idle = measure_idle(term, idle_ms);
  for (int i = 0; i < keys; ++i) {
    size_t before = term.output().size();
    double us = timed_key(term, "x", [&] { return term.output().size() > before; });
    if (us < 0) {
      run.failure = "cat did not echo a key";
      return run;
    }
    run.latency_us.push_back(us);
  }
  return run;  // the terminal's end kills cat
}

AnswerRun run_answer_abort(const Setup& setup, int idle_ms) {
  AnswerRun run;
  PtyTerminal term;
  if (!term.start(launch_for(setup, {setup.dialfrag, "-a"}))) {
    run.failure = "the launcher did not start dialfrag";
    return run;
  }
  if (!term.wait_until([&] { return term.row_text(10) == answer_prompt; }, start_timeout_ms)) {
    run.failure = failed(term, "no answer prompt on row 10");
    return run;
  }
  term.wait_quiet(quiet_ms);
  run.at_prompt = measure_idle(term, idle_ms);

  term.send("\x1b");
  if (!term.wait_until([&] { return term.row_text(11) == aborted_line; }, key_timeout_ms)) {
    run.failure = failed(term, "no \"" + aborted_line + "\" on row 11 after Esc");
    return run;
  }
  int64_t pause_start = now_ns();
  if (!term.wait_until([&] { return term.row_text(11).empty(); }, 5000)) {
    run.failure = failed(term, "the screen was not cleared after the pause");
    return run;
  }
  run.pause_s = static_cast<double>(now_ns() - pause_start) / 1e9;
  term.wait_end(start_timeout_ms);
  return run;
}

}  // namespace bench
