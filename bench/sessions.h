// Scripted runs of dialfrag on a pseudo-terminal, and of the baseline that
// stands beside it, each giving the raw figures of one run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screens.h"

namespace bench {

struct Setup {
  std::string launcher;          // bench_launch
  std::string dialfrag;          // the release binary
  std::string dir;               // working directory with the example MODEM.INI
  std::string serial;            // the file DIALFRAG_COM1 names
  std::vector<std::string> env;  // no COMSPEC: the built-in interpreter
};

// CPU per wall second and wake-ups per second over a stretch of waiting.
struct Idle {
  double cpu = -1;
  double wakeups = -1;
};

struct DialRun {
  std::string failure;  // empty when the session ran as scripted
  Idle at_prompt;
  std::vector<double> latency_us;
  double pause_s = -1;  // from the last line of the session appearing to the clear
  Idle in_pause;
  std::string output;           // every byte written to the terminal
  std::vector<Screen> screens;  // at each wait and at the end
  long maxrss_kb = -1;
  int exit_code = -1;
  std::string serial;  // what reached COM1
};

// "-d": the number typed key by key, Enter, the five-second pause, the end.
DialRun run_dial(const Setup& setup, std::string_view number, int idle_ms);

struct TypingRun {
  std::string failure;
  Idle idle;
  std::vector<double> latency_us;
};

// "-d": a digit and Backspace, again and again, each echo timed; then Enter
// and a key that ends the pause.
TypingRun run_typing(const Setup& setup, int pairs);
// The baseline: cat on a raw pty echoing each key; idle while it waits first.
TypingRun run_cat_typing(const Setup& setup, int keys, int idle_ms);

struct AnswerRun {
  std::string failure;
  Idle at_prompt;
  double pause_s = -1;  // from "ABORTED BY USER." appearing to the clear
};

// "-a": wait at the answer prompt, then Esc and the one-second pause.
AnswerRun run_answer_abort(const Setup& setup, int idle_ms);
// The same with COM1 a modem line that says nothing (a pseudo-terminal
// nobody answers on), which the program reads while it waits.
AnswerRun run_answer_on_a_silent_line(const Setup& setup, int idle_ms);

struct LineDialRun {
  std::string failure;
  double dial_ms = -1;  // from Enter to the dial command on the line
  double pause_s = -1;  // from the last line of the session appearing to the clear
  long maxrss_kb = -1;
};

// "-d" with COM1 a modem line (a pseudo-terminal); with `flood` its far end
// sends RING lines as fast as the line takes them, from the number prompt to
// the end of the run.
LineDialRun run_dial_on_a_line(const Setup& setup, std::string_view number, bool flood);

}  // namespace bench
