// Measures dialfrag's figures, each beside its baseline in the same run, and
// prints them as a table. Built and started by bench/run.
//
//   bench_figures [--runs N] [--idle-ms MS] [--dump DIR]
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pty_terminal.h"
#include "screens.h"
#include "sessions.h"
#include "spawn_timing.h"
#include "vt_screen.h"

namespace bench {
namespace {

// The example settings shipped with the program.
const std::string example_modem_ini = DIALFRAG_SOURCE_DIR "/examples/MODEM.INI";
const std::string dialled_number = "5551234";
// What the modem receives in that session: the preparation commands and the dial command.
const std::string expected_serial = "ATZ\r\n57600\r\nATDT5551234\r\n";

// One tick of the PC clock: 65536 / 1193182 s.
constexpr double tick_s = 65536.0 / 1193182.0;

// Written by bench_ncurses after each refresh; terminals ignore it.
const std::string frame_marker = "\x1b]7777;frame\x07";

struct Options {
  int runs = 5;
  int idle_ms = 1000;
  std::string dump_dir;  // where the terminal output of the first dial session and of ncurses go
};

struct Row {
  std::string figure, value, baseline, ratio, target, met;
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t at = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

const char* yes_no(bool met) { return met ? "yes" : "NO"; }

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

Row not_measured(const std::string& figure, const std::string& why) {
  return Row{figure, "not measured", "", "", "", first_line(why)};
}

std::string percent(double fraction) { return std::isnan(fraction) || fraction < 0 ? "?" : format("%.4f %%", fraction * 100); }

// Collects the first report of each kind of failure, and notes, printed after the table.
struct Problems {
  std::vector<std::string> texts;
  std::vector<std::string> notes;
  void add(const std::string& what, const std::string& detail) {
    for (const auto& t : texts)
      if (t.rfind(what, 0) == 0) return;
    texts.push_back(what + ": " + detail);
  }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ---- 1. start-up

void figure_startup(const Setup& setup, std::vector<Row>& rows, Problems& problems) {
  constexpr int warmup = 20, count = 200;
  std::vector<double> ours, base;
  int bad_exit = 0;
  for (int i = 0; i < warmup + count; ++i) {
    Spawned t = run_program({"/bin/true"}, setup.dir, setup.env);
    Spawned d = run_program({setup.dialfrag, "-x"}, setup.dir, setup.env);
    if (d.exit_code != 0) ++bad_exit;
    if (i < warmup) continue;
    base.push_back(static_cast<double>(t.wall_ns) / 1e6);
    ours.push_back(static_cast<double>(d.wall_ns) / 1e6);
  }
  if (bad_exit) problems.add("start-up", format("dialfrag -x exited non-zero %d times", bad_exit));
  double a = median(ours), b = median(base);
  rows.push_back({"1 start-up: dialfrag -x, headless", format("%.3f ms", a), format("%.3f ms /bin/true", b),
                  format("%.2fx", a / b), "<= 1.5x", yes_no(a / b <= 1.5)});
}

// ---- 4. bytes to the terminal

// The cells that change over the run, from the empty terminal to the last screen.
long changed_over_run(const std::vector<Screen>& screens) {
  Screen previous;  // a fresh terminal: blanks in the default colours
  long total = 0;
  for (const Screen& s : screens) {
    total += changed_cells(previous, s);
    previous = s;
  }
  return total;
}

struct NcursesRun {
  std::string failure;
  size_t bytes = 0;        // everything it wrote, markers left out
  size_t tail_bytes = 0;   // of which endwin() at the end
  size_t mismatched = 0;   // frames that do not look like the recording
  std::string output;
};

NcursesRun run_ncurses(const Setup& setup, const std::string& program, const std::vector<Screen>& screens) {
  NcursesRun run;
  std::string path = setup.dir + "/screens.bin";
  if (!write_screens(path.c_str(), screens)) {
    run.failure = "cannot write " + path;
    return run;
  }
  PtyTerminal term;
  if (!term.start(LaunchSpec{setup.launcher, setup.dir, {program, path}, setup.env})) {
    run.failure = "the launcher did not start bench_ncurses";
    return run;
  }
  if (!term.wait_end(20000) || term.usage().exit_code != 0) {
    run.failure = "bench_ncurses did not end normally";
    return run;
  }
  // Replay frame by frame and compare each frame with the recording.
  const std::string& out = term.output();
  VtScreen replay;
  size_t at = 0, frames = 0;
  for (size_t next; (next = out.find(frame_marker, at)) != std::string::npos; at = next + frame_marker.size()) {
    replay.feed(std::string_view(out).substr(at, next - at));
    run.bytes += next - at;
    if (frames < screens.size() && !same_screen(replay.screen(), screens[frames])) ++run.mismatched;
    ++frames;
  }
  run.output = out;
  run.tail_bytes = out.size() - at;
  run.bytes += run.tail_bytes;
  if (frames != screens.size()) run.failure = format("bench_ncurses drew %zu of %zu frames", frames, screens.size());
  return run;
}

void figure_bytes(const Setup& setup, const std::string& ncurses, const std::vector<DialRun>& dials,
                  const std::string& dump_dir, std::vector<Row>& rows, Problems& problems) {
  const std::string name_cells = "4 bytes to the terminal, dial session";
  const std::string name_curses = "4 ... against ncurses, same screens";
  const DialRun* first = nullptr;
  std::vector<double> sizes;
  for (const DialRun& d : dials) {
    if (!d.failure.empty()) continue;
    if (!first) first = &d;
    sizes.push_back(static_cast<double>(d.output.size()));
  }
  if (!first) {
    rows.push_back(not_measured(name_cells, "no dial session ran"));
    return;
  }
  double bytes = median(sizes);
  long cells = changed_over_run(first->screens);
  rows.push_back({name_cells, format("%.0f bytes", bytes), format("%ld changed cells", cells),
                  format("%.2f bytes/cell", bytes / static_cast<double>(cells)), "-", "-"});
  NcursesRun curses = run_ncurses(setup, ncurses, first->screens);
  if (!curses.failure.empty()) {
    problems.add("ncurses", curses.failure);
    rows.push_back(not_measured(name_curses, curses.failure));
    return;
  }
  if (!dump_dir.empty()) {
    write_file(dump_dir + "/dialfrag.out", first->output);
    write_file(dump_dir + "/ncurses.out", curses.output);
  }
  if (curses.mismatched)
    problems.add("ncurses", format("%zu of %zu frames drawn by ncurses differ from the recording",
                                   curses.mismatched, first->screens.size()));
  double ratio = bytes / static_cast<double>(curses.bytes);
  rows.push_back({name_curses, format("%.0f bytes", bytes), format("%zu bytes ncurses", curses.bytes),
                  format("%.2fx", ratio), "< 1x", yes_no(ratio < 1)});
  problems.notes.push_back(format("ncurses drew the %zu screens recorded at the session's waits; %zu of its bytes are endwin()",
                                  first->screens.size(), curses.tail_bytes));
}

// ---- 5. the command channel

void figure_channel(const Setup& setup, const std::string& channel, std::vector<Row>& rows, Problems& problems) {
  constexpr int builtin_count = 2000, shell_count = 200;
  const std::string text = "ATZ";
  std::string builtin_file = setup.dir + "/CHANNEL.TXT", shell_file = setup.dir + "/SHELL.TXT";
  write_file(builtin_file, "");
  write_file(shell_file, "");

  std::vector<std::string> env = setup.env;
  for (auto& e : env)
    if (e.rfind("DIALFRAG_COM1=", 0) == 0) e = "DIALFRAG_COM1=" + builtin_file;
  Spawned b = run_program({channel, std::to_string(builtin_count)}, setup.dir, env, true);
  long long median_ns = 0, p99_ns = 0;
  int n = 0;
  if (b.exit_code != 0 ||
      std::sscanf(b.out.c_str(), "commands %d median_ns %lld p99_ns %lld", &n, &median_ns, &p99_ns) != 3) {
    problems.add("command channel", "bench_channel failed (exit " + std::to_string(b.exit_code) + ") " + b.out);
    rows.push_back(not_measured("5 modem command, built-in interpreter", "bench_channel failed"));
    return;
  }
  std::vector<double> shell;
  std::string command = "printf '" + text + "\\r\\n' >> " + shell_file;
  for (int i = 0; i < shell_count; ++i)
    shell.push_back(static_cast<double>(run_program({"/bin/sh", "-c", command}, setup.dir, env).wall_ns) / 1e3);
  double ours = static_cast<double>(median_ns) / 1e3, base = median(shell);
  rows.push_back({"5 modem command, built-in interpreter", format("%.1f us", ours),
                  format("%.1f us /bin/sh -c printf", base), format("%.3fx", ours / base), "-", "-"});

  std::string got = read_file(builtin_file), sh = read_file(shell_file);
  std::string one = text + "\r\n";
  bool exact = got.size() == one.size() * builtin_count;
  for (size_t i = 0; exact && i < got.size(); i += one.size()) exact = got.compare(i, one.size(), one) == 0;
  if (sh.size() != one.size() * shell_count) problems.add("shell baseline", "the shell wrote " + std::to_string(sh.size()) + " bytes");
  rows.push_back({"5 serial bytes per command", format("%.2f bytes", static_cast<double>(got.size()) / builtin_count),
                  format("%zu bytes \"ATZ\" CR LF", one.size()),
                  format("%.2fx", static_cast<double>(got.size()) / builtin_count / static_cast<double>(one.size())),
                  "exactly 1x", yes_no(exact)});
}

// ---- 6. memory

void figure_memory(const Setup& setup, const std::string& hello, const std::vector<DialRun>& dials,
                   const Options& options, std::vector<Row>& rows) {
  std::vector<double> ours, base;
  for (const DialRun& d : dials)
    if (d.failure.empty() && d.maxrss_kb > 0) ours.push_back(static_cast<double>(d.maxrss_kb));
  for (int i = 0; i < options.runs; ++i) {
    ChildUsage u = launch_headless(LaunchSpec{setup.launcher, setup.dir, {hello}, setup.env});
    if (u.maxrss_kb > 0) base.push_back(static_cast<double>(u.maxrss_kb));
  }
  if (ours.empty()) {
    rows.push_back(not_measured("6 peak memory, dial session", "no dial session ran"));
    return;
  }
  double a = median(ours), b = median(base);
  rows.push_back({"6 peak memory, dial session", format("%.0f KB", a), format("%.0f KB C++ hello world", b),
                  format("%.2fx", a / b), "<= 1.2x", yes_no(a / b <= 1.2)});
}

// ---- 7. the clock

void clock_row(const std::string& figure, int ticks, const std::vector<double>& lengths_s, std::vector<Row>& rows) {
  if (lengths_s.empty()) {
    rows.push_back(not_measured(figure, "no session ran"));
    return;
  }
  double expected = ticks * tick_s;
  std::vector<double> errors;
  double worst = 0;
  for (double s : lengths_s) {
    errors.push_back((s - expected) * 1e3);
    worst = std::max(worst, std::fabs(s - expected));
  }
  rows.push_back({figure, format("%+.1f ms (worst %.1f)", median(errors), worst * 1e3),
                  format("%d ticks = %.3f s", ticks, expected), "-", format("|err| <= %.1f ms", tick_s * 1e3),
                  yes_no(worst <= tick_s)});
}

// ---- the table

void print_table(const std::vector<Row>& rows) {
  size_t w[5] = {6, 8, 8, 5, 6};
  for (const Row& r : rows) {
    w[0] = std::max(w[0], r.figure.size());
    w[1] = std::max(w[1], r.value.size());
    w[2] = std::max(w[2], r.baseline.size());
    w[3] = std::max(w[3], r.ratio.size());
    w[4] = std::max(w[4], r.target.size());
  }
  auto line = [&](const Row& r) {
    std::printf("%-*s  %-*s  %-*s  %-*s  %-*s  %s\n", int(w[0]), r.figure.c_str(), int(w[1]), r.value.c_str(),
                int(w[2]), r.baseline.c_str(), int(w[3]), r.ratio.c_str(), int(w[4]), r.target.c_str(),
                r.met.c_str());
  };
  line({"figure", "dialfrag", "baseline", "ratio", "target", "met"});
  line({std::string(w[0], '-'), std::string(w[1], '-'), std::string(w[2], '-'), std::string(w[3], '-'),
        std::string(w[4], '-'), "---"});
  for (const Row& r : rows) line(r);
}

std::vector<std::string> child_environment(const std::string& serial) {
  const char* home = std::getenv("HOME");
  return {"PATH=/usr/local/bin:/usr/bin:/bin", std::string("HOME=") + (home ? home : "/tmp"),
          "TERM=xterm-256color", "LANG=C.UTF-8", "DIALFRAG_COM1=" + serial};
}

int run(const Options& options) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dialfrag-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  Setup setup;
  setup.launcher = BENCH_LAUNCH;
  setup.dialfrag = DIALFRAG_BINARY;
  setup.dir = pattern;
  setup.serial = setup.dir + "/COM1.TXT";
  setup.env = child_environment(setup.serial);
  std::string settings = read_file(example_modem_ini);
  if (settings.empty()) {
    std::fprintf(stderr, "bench_figures: cannot read %s\n", example_modem_ini.c_str());
    return 1;
  }
  write_file(setup.dir + "/MODEM.INI", settings);

  std::vector<Row> rows;
  Problems problems;
  std::printf("dialfrag figures: median of %d runs, each beside its baseline in the same run\n\n", options.runs);
  std::fflush(stdout);

  figure_startup(setup, rows, problems);

  // Sessions: the answer prompt and its one-second pause, the dial session
  // with its five-second pause, and typing at the number prompt.
  std::vector<AnswerRun> answers;
  std::vector<DialRun> dials;
  std::vector<TypingRun> typing, cats;
  auto progress = [](const char* what, int i, int n) {
    std::fprintf(stderr, "\r  %-40s %d/%d ", what, i + 1, n);
    std::fflush(stderr);
  };
  for (int i = 0; i < options.runs; ++i) {
    progress("answer and dial sessions", i, options.runs);
    answers.push_back(run_answer_abort(setup, options.idle_ms));
    if (!answers.back().failure.empty()) problems.add("answer session", answers.back().failure);
    dials.push_back(run_dial(setup, dialled_number, options.idle_ms));
    if (!dials.back().failure.empty()) problems.add("dial session", dials.back().failure);
  }
  for (int i = 0; i < 3; ++i) {
    progress("typing at the number prompt, and cat", i, 3);
    cats.push_back(run_cat_typing(setup, 200, i == 0 ? options.idle_ms : 0));
    if (!cats.back().failure.empty()) problems.add("cat baseline", cats.back().failure);
    typing.push_back(run_typing(setup, 100));
    if (!typing.back().failure.empty()) problems.add("typing", typing.back().failure);
  }

  std::fprintf(stderr, "\r%60s\r", "");
  // 2. idle CPU
  double cat_idle = cats.empty() || !cats[0].failure.empty() ? NAN : cats[0].idle.cpu;
  auto idle_row = [&](const std::string& figure, const std::vector<Idle>& samples, const std::string& why) {
    if (samples.empty()) {
      rows.push_back(not_measured(figure, why));
      return;
    }
    std::vector<double> cpu, wake;
    for (const Idle& s : samples) {
      if (s.cpu >= 0) cpu.push_back(s.cpu);
      if (s.wakeups >= 0) wake.push_back(s.wakeups);
    }
    if (cpu.empty() || wake.empty()) {
      rows.push_back(not_measured(figure, "the program's CPU time could not be read from /proc"));
      return;
    }
    double c = median(cpu);
    rows.push_back({figure, percent(c) + format(", %.1f wake-ups/s", median(wake)), percent(cat_idle) + " cat waiting",
                    "-", "< 0.1 %", yes_no(c < 0.001)});
  };
  std::vector<Idle> answer_idle, number_idle, pause_idle;
  std::vector<double> pause1, pause5;
  for (const AnswerRun& a : answers)
    if (a.failure.empty()) {
      answer_idle.push_back(a.at_prompt);
      pause1.push_back(a.pause_s);
    }
  int bad_serial = 0, bad_exit = 0;
  for (const DialRun& d : dials)
    if (d.failure.empty()) {
      number_idle.push_back(d.at_prompt);
      pause_idle.push_back(d.in_pause);
      pause5.push_back(d.pause_s);
      if (d.serial != expected_serial) ++bad_serial;
      if (d.exit_code != 0) ++bad_exit;
    }
  if (bad_serial) problems.add("dial session", format("%d runs sent other bytes to COM1 than the expected %zu", bad_serial, expected_serial.size()));
  if (bad_exit) problems.add("dial session", format("%d runs exited non-zero", bad_exit));
  idle_row("2 idle CPU, answer prompt", answer_idle, "the answer session did not run");
  idle_row("2 idle CPU, number prompt", number_idle, "the dial session did not run");
  idle_row("2 idle CPU, five-second pause", pause_idle, "the dial session did not run");

  // 3. key latency
  std::vector<double> ours, base;
  for (const TypingRun& t : typing) ours.insert(ours.end(), t.latency_us.begin(), t.latency_us.end());
  for (const DialRun& d : dials) ours.insert(ours.end(), d.latency_us.begin(), d.latency_us.end());
  for (const TypingRun& t : cats) base.insert(base.end(), t.latency_us.begin(), t.latency_us.end());
  if (ours.empty() || base.empty()) {
    rows.push_back(not_measured("3 key to echo, number prompt", "no typing session ran"));
  } else {
    double m = median(ours), mb = median(base), p = percentile(ours, 99), pb = percentile(base, 99);
    rows.push_back({format("3 key to echo, median of %zu", ours.size()), format("%.0f us", m),
                    format("%.0f us cat on a raw pty", mb), format("%.2fx", m / mb), "< 1 ms", yes_no(m < 1000)});
    rows.push_back({"3 key to echo, 99th percentile", format("%.0f us", p), format("%.0f us cat", pb),
                    format("%.2fx", p / pb), "-", "-"});
  }

  figure_bytes(setup, BENCH_NCURSES, dials, options.dump_dir, rows, problems);
  figure_channel(setup, BENCH_CHANNEL, rows, problems);
  figure_memory(setup, BENCH_HELLO, dials, options, rows);
  clock_row("7 pause_seconds(1), answer session", 18, pause1, rows);
  clock_row("7 pause_seconds(5), dial session", 91, pause5, rows);

  std::printf("\n");
  print_table(rows);
  if (!problems.notes.empty()) {
    std::printf("\n");
    for (const auto& n : problems.notes) std::printf("note: %s\n", n.c_str());
  }
  if (!problems.texts.empty()) {
    std::printf("\nproblems:\n");
    for (const auto& p : problems.texts) std::printf("- %s\n", p.c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(setup.dir, ignored);
  return problems.texts.empty() ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) options.runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--idle-ms" && i + 1 < argc) options.idle_ms = std::max(100, std::atoi(argv[++i]));
    else if (arg == "--dump" && i + 1 < argc) options.dump_dir = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_figures [--runs N] [--idle-ms MS] [--dump DIR]\n");
      return 2;
    }
  }
  try {
    return bench::run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_figures: %s\n", e.what());
    return 1;
  }
}
