// Measures dialfrag's figures, each beside its baseline in the same run, and
// prints them as a table. Built and started by bench/run.
//
//   bench_figures [--runs N] [--idle-ms MS] [--dump DIR] [--dialfrag PATH] [--only N]
//
// --dialfrag measures another build (say, a release binary of an earlier
// commit) in place of this one; --only gives figure N alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher.h"
#include "screens.h"
#include "sessions.h"
#include "spawn_timing.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"
#include "table.h"

namespace bench {
namespace {

// The example settings shipped with the program.
const std::string example_modem_ini = DIALFRAG_SOURCE_DIR "/examples/MODEM.INI";
// Passed to run_dial for the sessions with and without colour erase. expected_serial repeats these
// digits after ATDT, so the two must change together.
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
  std::string dialfrag;  // another build to measure (a release binary), instead of this one
  int only = 0;          // one figure (1 to 9) instead of all
};

using dialfrag::test::read_file;
using dialfrag::test::write_file;

// Takes a fraction, not a percentage: 0.001 becomes "0.1000 %".
std::string percent(double fraction) { return format("%.4f %%", fraction * 100); }

// ---- 1. start-up

// The floor beside the program: the same sources as a static PIE (not shipped).
const std::string static_pie = BENCH_STATIC_PIE;

// The first C++ throw of a fresh process linked as the program is, and a
// second one after it (bench_first_throw), in microseconds.
bool first_throw_us(const Setup& setup, int runs, double& first, double& second) {
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    // A fresh process for each sample, since a process can make its first throw just once.
    Spawned t = run_program({BENCH_FIRST_THROW}, setup.dir, setup.env, true);
    long long f = 0, s = 0;
    // One bad run gives up the whole measurement; first and second then keep the caller's values.
    if (t.exit_code != 0 || std::sscanf(t.out.c_str(), "first_ns %lld second_ns %lld", &f, &s) != 2) return false;
    a.push_back(static_cast<double>(f) / 1e3);
    b.push_back(static_cast<double>(s) / 1e3);
  }
  // The medians are taken separately, so the two results need not come from the same process.
  first = median(a);
  second = median(b);
  return true;
}

void figure_startup(const Setup& setup, Report& report) {
  // 220 rounds are run and the first 20 thrown away, which leaves 200 samples for each median.
  constexpr int warmup = 20, count = 200;
  std::vector<double> ours, base, floor;
  int bad_exit = 0, bad_floor = 0;
  // The programs take turns within a round, so a slow spell of the machine falls on the baseline
  // as well as on dialfrag.
  for (int i = 0; i < warmup + count; ++i) {
    Spawned t = run_program({"/bin/true"}, setup.dir, setup.env);
    Spawned d = run_program({setup.dialfrag, "-x"}, setup.dir, setup.env);
    Spawned f;
    if (!static_pie.empty()) f = run_program({static_pie, "-x"}, setup.dir, setup.env);
    // Counted before the warm-up check below, so a failure in a discarded round is still reported.
    if (d.exit_code != 0) ++bad_exit;
    if (!static_pie.empty() && f.exit_code != 0) ++bad_floor;
    if (i < warmup) continue;
    base.push_back(static_cast<double>(t.wall_ns) / 1e6);
    ours.push_back(static_cast<double>(d.wall_ns) / 1e6);
    if (!static_pie.empty()) floor.push_back(static_cast<double>(f.wall_ns) / 1e6);
  }
  if (bad_exit) report.add_problem("start-up", format("dialfrag -x exited non-zero %d times", bad_exit));
  if (bad_floor) report.add_problem("start-up", format("the static PIE exited non-zero %d times", bad_floor));
  double a = median(ours), b = median(base);
  // The verdict uses the unrounded ratio: 1.254 is printed as 1.25x and still misses the target.
  report.rows.push_back({"1 start-up: dialfrag -x, headless", format("%.3f ms", a), format("%.3f ms /bin/true", b),
                         format("%.2fx", a / b), "<= 1.25x", yes_no(a / b <= 1.25)});
  if (static_pie.empty()) {
    report.not_measured("1 ... static PIE, the floor (not shipped)", "no static libtinfo to build it with");
  } else {
    double f = median(floor);
    report.rows.push_back({"1 ... static PIE, the floor (not shipped)", format("%.3f ms", f),
                           format("%.3f ms /bin/true", b), format("%.2fx", f / b), "-", "-"});
  }
  double first = 0, second = 0;
  if (!first_throw_us(setup, 50, first, second)) {
    report.add_problem("first throw", "bench_first_throw failed");
    report.not_measured("1 ... the first C++ throw, as at the end", "bench_first_throw failed");
    return;
  }
  report.rows.push_back({"1 ... the first C++ throw, as at the end", format("%.1f us", first),
                         format("%.1f us a second throw", second), format("%.1fx", first / second), "-", "-"});
  // first is in microseconds and a in milliseconds, hence a * 1e3: a 50 us throw in a 1 ms
  // start-up gives 50 / 1000 * 100 = 5 %.
  report.notes.push_back(
      format("the first throw of a run (bench_first_throw) is %.1f us of the %.3f ms start-up "
             "(%.0f %%)",
             first, a, first / (a * 1e3) * 100));
}

// ---- the sessions behind figures 2, 3, 4, 6 and 7

struct Sessions {
  // Failed runs stay in these lists with their failure text set. A figure that needs complete
  // sessions has to test failure itself before it uses a run's values.
  std::vector<AnswerRun> answers;
  std::vector<AnswerRun> on_a_line;
  std::vector<DialRun> dials;
  std::vector<TypingRun> typing, cats;
};

// Rewrites one line on stderr by starting with a carriage return, which keeps the table on stdout
// free of it. i counts from 0 and is shown from 1.
void progress(const char* what, int i, int n) {
  std::fprintf(stderr, "\r  %-40s %d/%d ", what, i + 1, n);
  std::fflush(stderr);
}

// The answer prompt and its one-second pause, the dial session with its
// five-second pause, and typing at the number prompt beside cat.
Sessions run_sessions(const Setup& setup, const Options& options, Report& report) {
  constexpr int typing_runs = 3, pairs = 100;
  Sessions s;
  for (int i = 0; i < options.runs; ++i) {
    progress("answer and dial sessions", i, options.runs);
    s.answers.push_back(run_answer_abort(setup, options.idle_ms));
    if (!s.answers.back().failure.empty()) report.add_problem("answer session", s.answers.back().failure);
    s.on_a_line.push_back(run_answer_on_a_silent_line(setup, options.idle_ms));
    if (!s.on_a_line.back().failure.empty())
      report.add_problem("answer session on a modem line", s.on_a_line.back().failure);
    s.dials.push_back(run_dial(setup, dialled_number, options.idle_ms));
    // The reference points into the vector, so it must not be used after the next push_back. The
    // checks below run from the most basic to the most specific, and just the first that fails is
    // reported. Wrong serial bytes or a bad exit code leave d.failure empty, so such a session
    // still supplies samples to the figures.
    const DialRun& d = s.dials.back();
    if (!d.failure.empty()) report.add_problem("dial session", d.failure);
    else if (d.serial != expected_serial) report.add_problem("dial session", "COM1 received other bytes than expected");
    else if (d.exit_code != 0) report.add_problem("dial session", format("exit code %d", d.exit_code));
  }
  for (int i = 0; i < typing_runs; ++i) {
    progress("typing at the number prompt, and cat", i, typing_runs);
    // The idle time goes to the first cat run alone; figure_idle() therefore takes its baseline
    // from cats[0] and not from a median.
    s.cats.push_back(run_cat_typing(setup, 2 * pairs, i == 0 ? options.idle_ms : 0));
    if (!s.cats.back().failure.empty()) report.add_problem("cat baseline", s.cats.back().failure);
    s.typing.push_back(run_typing(setup, pairs));
    if (!s.typing.back().failure.empty()) report.add_problem("typing", s.typing.back().failure);
  }
  // Blanks out the last progress line before anything else is written to the terminal.
  std::fprintf(stderr, "\r%60s\r", "");
  return s;
}

// ---- 2. idle CPU

void idle_row(const std::string& figure, const std::vector<Idle>& samples, double baseline, Report& report) {
  // A negative cpu or wakeups stands for a value that could not be read. The two are filtered
  // independently, so the lists may differ in length.
  std::vector<double> cpu, wake;
  for (const Idle& s : samples) {
    if (s.cpu >= 0) cpu.push_back(s.cpu);
    if (s.wakeups >= 0) wake.push_back(s.wakeups);
  }
  // No samples at all means that the sessions failed; samples without a usable value mean that the
  // counters could not be read. The row gives the matching reason.
  if (cpu.empty() || wake.empty()) {
    report.not_measured(figure, samples.empty() ? "the session did not run" : "no CPU time in /proc");
    return;
  }
  double c = median(cpu);
  std::string base = std::isnan(baseline) ? "?" : percent(baseline) + " cat waiting";
  // c is a fraction, so the 0.1 % limit is 0.001: a median of 0.0004 prints as 0.0400 % and
  // passes. The wake-ups are shown for information and do not affect the verdict.
  report.rows.push_back(
      {figure, percent(c) + format(", %.1f wake-ups/s", median(wake)), base, "-", "< 0.1 %", yes_no(c < 0.001)});
}

void figure_idle(const Sessions& s, Report& report) {
  std::vector<Idle> answer, line, number, pause;
  for (const AnswerRun& a : s.answers)
    if (a.failure.empty()) answer.push_back(a.at_prompt);
  for (const AnswerRun& a : s.on_a_line)
    if (a.failure.empty()) line.push_back(a.at_prompt);
  for (const DialRun& d : s.dials)
    if (d.failure.empty()) {
      // A dial session gives two idle samples, one at the number prompt and one during the pause,
      // which go to separate rows.
      number.push_back(d.at_prompt);
      pause.push_back(d.in_pause);
    }
  // NAN marks a missing baseline, which idle_row() prints as "?". It results when there is no cat
  // run, the first one failed, or its CPU time could not be read.
  double cat = s.cats.empty() || !s.cats[0].failure.empty() || s.cats[0].idle.cpu < 0 ? NAN : s.cats[0].idle.cpu;
  idle_row("2 idle CPU, answer prompt", answer, cat, report);
  idle_row("2 ... reading a silent modem line", line, cat, report);
  idle_row("2 idle CPU, number prompt", number, cat, report);
  idle_row("2 idle CPU, five-second pause", pause, cat, report);
}

// ---- 3. key latency

// Keys typed one after the other, beside cat's; the dial session's digits,
// each the first key after a second of idling (which cat is never timed
// for), are a row of their own.
void figure_latency(const Sessions& s, Report& report) {
  std::vector<double> ours, base, after_idle;
  // The keys of the typing runs are pooled, so the median and the 99th percentile are taken over
  // single keys and not over per-run averages.
  for (const TypingRun& t : s.typing) ours.insert(ours.end(), t.latency_us.begin(), t.latency_us.end());
  for (const DialRun& d : s.dials)
    if (!d.latency_us.empty()) after_idle.push_back(d.latency_us.front());
  for (const TypingRun& t : s.cats) base.insert(base.end(), t.latency_us.begin(), t.latency_us.end());
  if (ours.empty() || base.empty()) {
    report.not_measured("3 key to echo, number prompt", "no typing session ran");
    return;
  }
  // Latencies are in microseconds, so the 1 ms limits below appear as 1000.
  double m = median(ours), mb = median(base), p = percentile(ours, 99), pb = percentile(base, 99);
  report.rows.push_back({format("3 key to echo, median of %zu", ours.size()), format("%.0f us", m),
                         format("%.0f us cat on a raw pty", mb), format("%.2fx", m / mb), "< 1 ms", yes_no(m < 1000)});
  // The tail is judged against cat's tail in the same run, whereas the median above has an
  // absolute limit.
  report.rows.push_back({"3 key to echo, 99th percentile", format("%.0f us", p), format("%.0f us cat", pb),
                         format("%.2fx", p / pb), "<= 1.3x", yes_no(p / pb <= 1.3)});
  if (!after_idle.empty())
    report.rows.push_back({"3 ... first key after a second idle", format("%.0f us", median(after_idle)), "-", "-",
                           "< 1 ms", yes_no(median(after_idle) < 1000)});
}

// ---- 4. bytes to the terminal

// The cells that change over the run, from the empty terminal to the last screen.
long changed_over_run(const std::vector<Screen>& screens) {
  Screen previous;  // a fresh terminal: blanks in the default colours
  long total = 0;
  for (const Screen& s : screens) {
    // Changes are added from screen to screen, so a cell that goes from blank to a letter and back
    // to blank counts twice, although it ends as it began.
    total += changed_cells(previous, s);
    previous = s;
  }
  return total;
}

// failure is empty after a complete run. The early failures leave the output empty and the counts
// at 0; a wrong number of frames is noticed last, when the other fields are already filled.
struct NcursesRun {
  std::string failure;
  std::string output;
  size_t bytes = 0;       // everything it wrote, markers left out
  size_t tail_bytes = 0;  // of which endwin() at the end
  size_t mismatched = 0;  // frames that do not look like the recording
};

// Has ncurses draw the recorded screens on a terminal of its own, then cuts its output at the
// frame markers to count the bytes and to check that it drew the same pictures.
NcursesRun run_ncurses(const Setup& setup, const std::vector<Screen>& screens) {
  NcursesRun run;
  std::string path = setup.dir + "/screens.bin";
  if (!write_screens(path.c_str(), screens)) {
    run.failure = "cannot write " + path;
    return run;
  }
  LaunchedSession launched(Command{setup.launcher, setup.dir, {BENCH_NCURSES, path}, setup.env});
  if (!launched.started()) {
    run.failure = "the launcher did not start bench_ncurses";
    return run;
  }
  // The wait must come before usage(), which reads the launcher's final report only once the
  // session has exited; asked earlier, it would have no exit code yet.
  if (!launched.terminal().wait_exit(Millis(20000)) || launched.usage().exit_code != 0) {
    run.failure = "bench_ncurses did not end normally";
    return run;
  }
  // Replay frame by frame and compare each frame with the recording.
  run.output = launched.terminal().output();
  const std::string& out = run.output;
  dialfrag::test::VtermScreen replay(screen_rows, screen_cols);
  replay.enable_alternate_screen();
  size_t at = 0, frames = 0;
  // at is the start of a frame and next the marker that closes it. With 13-byte markers at 100 and
  // 163, the frames are bytes 0 to 99 and 113 to 162, so bytes reaches 150. The replay keeps its
  // state between frames, because a frame holds just the changes from the one before.
  for (size_t next; (next = out.find(frame_marker, at)) != std::string::npos; at = next + frame_marker.size()) {
    replay.feed(std::string_view(out).substr(at, next - at));
    run.bytes += next - at;
    // The bound keeps surplus frames from reading past the recording; they are still counted, so
    // the check after the loop reports them.
    if (frames < screens.size() && !same_screen(screen_of(replay), screens[frames])) ++run.mismatched;
    ++frames;
  }
  // at now lies just past the last marker. In the example above, an output of 186 bytes leaves 186
  // - 176 = 10 for the tail and makes the total 160.
  run.tail_bytes = out.size() - at;
  run.bytes += run.tail_bytes;
  if (frames != screens.size()) run.failure = format("bench_ncurses drew %zu of %zu frames", frames, screens.size());
  return run;
}

void figure_bytes(const Setup& setup, const Sessions& s, const Options& options, Report& report) {
  const std::string cells_figure = "4 bytes to the terminal, dial session";
  const std::string curses_figure = "4 ... against ncurses, same screens";
  const DialRun* first = nullptr;
  std::vector<double> sizes;
  for (const DialRun& d : s.dials) {
    if (!d.failure.empty()) continue;
    if (!first) first = &d;
    sizes.push_back(static_cast<double>(d.output.size()));
  }
  if (!first) {
    report.not_measured(cells_figure, "no dial session ran");
    return;
  }
  double bytes = median(sizes);
  long cells = changed_over_run(first->screens);
  report.rows.push_back({cells_figure, format("%.0f bytes", bytes), format("%ld changed cells", cells),
                         format("%.2f bytes/cell", bytes / static_cast<double>(cells)), "-", "-"});

  NcursesRun curses = run_ncurses(setup, first->screens);
  if (!options.dump_dir.empty()) {
    std::filesystem::create_directories(options.dump_dir);  // as mkdir -p: the caller need not make it
    write_file(options.dump_dir + "/dialfrag.out", first->output);
    write_file(options.dump_dir + "/ncurses.out", curses.output);
  }
  if (!curses.failure.empty()) {
    report.add_problem("ncurses", curses.failure);
    report.not_measured(curses_figure, curses.failure);
    return;
  }
  if (curses.mismatched)
    report.add_problem("ncurses", format("%zu of %zu frames drawn by ncurses differ from the recording",
                                         curses.mismatched, first->screens.size()));
  double ratio = bytes / static_cast<double>(curses.bytes);
  report.rows.push_back({curses_figure, format("%.0f bytes", bytes), format("%zu bytes ncurses", curses.bytes),
                         format("%.3fx", ratio), "<= 0.52x", yes_no(ratio <= 0.52)});
  report.notes.push_back(
      format("ncurses drew the %zu screens recorded at the session's waits, each checked "
             "in an emulator; %zu of its bytes are endwin()",
             first->screens.size(), curses.tail_bytes));
}

// The same session on a terminal without background colour erase (terminfo
// bce), where blank runs go as spaces instead of erases; no more bytes than
// before the moves were made shorter.
constexpr std::size_t screen_bytes_target = 2848;

void figure_bytes_without_colour_erase(const Setup& setup, const Sessions& s, Report& report) {
  const std::string figure = "4 ... on TERM=screen, without bce";
  // A copy, so that the changed TERM does not reach the figures that run later with the same
  // setup.
  Setup screen = setup;
  for (std::string& entry : screen.env)
    if (entry.starts_with("TERM=")) entry = "TERM=screen";
  // One session with a short idle time is enough, since the byte count is what this figure takes
  // from it.
  DialRun run = run_dial(screen, dialled_number, 100);
  if (!run.failure.empty()) {
    report.add_problem("dial session on TERM=screen", run.failure);
    report.not_measured(figure, run.failure);
    return;
  }
  std::vector<double> sizes;
  for (const DialRun& d : s.dials)
    if (d.failure.empty()) sizes.push_back(static_cast<double>(d.output.size()));
  // No row is needed here: figure_bytes() has already entered the dial session as not measured in
  // this case.
  if (sizes.empty()) return;
  double with_erase = median(sizes);
  // The size with colour erase is shown for comparison; the verdict rests on the fixed byte target
  // alone.
  report.rows.push_back({figure, format("%zu bytes", run.output.size()), format("%.0f bytes with bce", with_erase),
                         format("%.2fx", static_cast<double>(run.output.size()) / with_erase),
                         format("<= %zu bytes", screen_bytes_target),
                         yes_no(run.output.size() <= screen_bytes_target)});
}

// ---- 8. piped keys

// 100 MB of digits through a pipe to "-d" with no terminal: the number prompt
// takes 255 of them, and ignores every other one with a bell; the end of the
// input ends the run with its error. Beside wc -c reading the same stream.
void figure_piped_keys(const Setup& setup, const Options& options, Report& report) {
  const std::string figure = "8 piped keys: 100 MB to -d, headless";
  // 1,000,000 bytes sent 100 times make 100,000,000, which is 100 MB in decimal megabytes.
  constexpr std::size_t block_size = 1'000'000, blocks = 100;
  constexpr int input_past_end = 62;
  // Grows by ten digits at a time, so block_size must be a multiple of 10. Otherwise the block
  // would end up longer than block_size, and the count expected from wc would be wrong.
  std::string block;
  block.reserve(block_size);
  while (block.size() < block_size) block += "0123456789";
  const Feed feed{block, blocks};
  const double megabytes = static_cast<double>(block_size * blocks) / 1e6;
  std::vector<double> ours, base;
  for (int i = 0; i < options.runs; ++i) {
    progress("piped keys, and wc -c", i, options.runs);
    Spawned w = run_program({"/usr/bin/wc", "-c"}, setup.dir, setup.env, true, &feed);
    Spawned d = run_program({setup.dialfrag, "-d"}, setup.dir, setup.env, false, &feed);
    // wc's own count proves that the whole stream went through the pipe before its time is used as
    // a baseline.
    if (w.exit_code != 0 || std::atoll(w.out.c_str()) != static_cast<long long>(block_size * blocks)) {
      report.add_problem("wc -c", "did not count the piped bytes: " + w.out);
      // Leaving the round here drops both samples, so the two lists stay the same length.
      continue;
    }
    // The run is expected to end with this error code, so an exit code of 0 also counts as a
    // failure.
    if (d.exit_code != input_past_end) {
      report.add_problem("piped keys", format("dialfrag -d exited with %d, not %d", d.exit_code, input_past_end));
      continue;
    }
    // Bytes per second and not time: 100 MB in 250,000,000 ns is 100 / 0.25 = 400 MB/s. Higher is
    // better, so the target below is a lower bound.
    base.push_back(megabytes / (static_cast<double>(w.wall_ns) / 1e9));
    ours.push_back(megabytes / (static_cast<double>(d.wall_ns) / 1e9));
  }
  std::fprintf(stderr, "\r%60s\r", "");
  if (ours.empty() || base.empty()) {
    report.not_measured(figure, "no run ended as expected");
    return;
  }
  double a = median(ours), b = median(base);
  report.rows.push_back({figure, format("%.0f MB/s", a), format("%.0f MB/s wc -c", b), format("%.2fx", a / b),
                         ">= 200 MB/s", yes_no(a >= 200)});
}

// ---- 5. the command channel

void figure_channel(const Setup& setup, Report& report) {
  constexpr int builtin_count = 2000, shell_count = 200;
  const std::string one = "ATZ\r\n";
  std::string builtin_file = setup.dir + "/CHANNEL.TXT", shell_file = setup.dir + "/SHELL.TXT";
  // Both files must start empty, because the checks below compare their whole size with the number
  // of commands sent.
  write_file(builtin_file, "");
  write_file(shell_file, "");

  // A copy of the environment with COM1 pointed at a separate file, which keeps these commands out
  // of the dial sessions' serial file.
  std::vector<std::string> env = setup.env;
  for (auto& e : env)
    if (e.rfind("DIALFRAG_COM1=", 0) == 0) e = "DIALFRAG_COM1=" + builtin_file;
  // bench_channel times the commands inside its own process, so its start-up is not part of the
  // median. The shell baseline further down does include starting a process per command.
  Spawned b = run_program({BENCH_CHANNEL, std::to_string(builtin_count)}, setup.dir, env, true);
  long long median_ns = 0, p99_ns = 0;
  int n = 0;
  if (b.exit_code != 0 ||
      std::sscanf(b.out.c_str(), "commands %d median_ns %lld p99_ns %lld", &n, &median_ns, &p99_ns) != 3) {
    report.add_problem("command channel", format("bench_channel failed (exit %d) %s", b.exit_code, b.out.c_str()));
    report.not_measured("5 modem command, built-in interpreter", "bench_channel failed");
    return;
  }
  std::vector<double> shell;
  // The doubled backslashes leave \r and \n for the shell's printf to turn into CR and LF, which
  // makes the same five bytes as the built-in path.
  std::string command = "printf 'ATZ\\r\\n' >> " + shell_file;
  for (int i = 0; i < shell_count; ++i)
    shell.push_back(static_cast<double>(run_program({"/bin/sh", "-c", command}, setup.dir, env).wall_ns) / 1e3);
  double ours = static_cast<double>(median_ns) / 1e3, base = median(shell);
  report.rows.push_back({"5 modem command, built-in interpreter", format("%.1f us", ours),
                         format("%.1f us /bin/sh -c printf", base), format("%.3fx", ours / base), "-", "-"});

  std::string got = read_file(builtin_file), sh = read_file(shell_file);
  // The size is checked first, 5 * 2000 = 10000 bytes, so the loop below compares whole five-byte
  // pieces. It stops at the first piece that differs.
  bool exact = got.size() == one.size() * builtin_count;
  for (size_t i = 0; exact && i < got.size(); i += one.size()) exact = got.compare(i, one.size(), one) == 0;
  if (sh.size() != one.size() * shell_count)
    report.add_problem("shell baseline", format("the shell wrote %zu bytes", sh.size()));
  // An average can be 5.00 even when the bytes are wrong, so the verdict comes from exact and not
  // from this number.
  double per_command = static_cast<double>(got.size()) / builtin_count;
  report.rows.push_back({"5 serial bytes per command", format("%.2f bytes", per_command),
                         format("%zu bytes \"ATZ\" CR LF", one.size()),
                         format("%.2fx", per_command / static_cast<double>(one.size())), "exactly 1x", yes_no(exact)});
}

// ---- 6. memory

void figure_memory(const Setup& setup, const Sessions& s, const Options& options, Report& report) {
  std::vector<double> ours, base;
  for (const DialRun& d : s.dials)
    if (d.failure.empty() && d.maxrss_kb > 0) ours.push_back(static_cast<double>(d.maxrss_kb));
  for (int i = 0; i < options.runs; ++i) {
    // The baseline runs behind the launcher too, so that its peak does not include the memory of
    // this much larger process.
    ChildUsage u = launch_headless(Command{setup.launcher, setup.dir, {BENCH_HELLO}, setup.env});
    if (u.maxrss_kb > 0) base.push_back(static_cast<double>(u.maxrss_kb));
  }
  if (ours.empty() || base.empty()) {
    report.not_measured("6 peak memory, dial session", ours.empty() ? "no dial session ran" : "hello did not run");
    return;
  }
  double a = median(ours), b = median(base);
  report.rows.push_back({"6 peak memory, dial session", format("%.0f KB", a), format("%.0f KB C++ hello world", b),
                         format("%.2fx", a / b), "<= 1.2x", yes_no(a / b <= 1.2)});
}

// ---- 7. the clock

void clock_row(const std::string& figure, int ticks, const std::vector<double>& lengths_s, Report& report) {
  // Compares measured pauses, in seconds, with a whole number of clock ticks. The row shows the
  // median error with its sign, positive for a pause that was too long.
  if (lengths_s.empty()) {
    report.not_measured(figure, "the session did not run");
    return;
  }
  double expected = ticks * tick_s;
  std::vector<double> errors;
  double worst = 0;
  for (double s : lengths_s) {
    errors.push_back((s - expected) * 1e3);
    // Kept in seconds and without a sign, unlike the errors in milliseconds, because it is
    // compared with tick_s.
    worst = std::max(worst, std::fabs(s - expected));
  }
  // One bad pause fails the row, whatever the median says: for 18 ticks, 0.989 s, a pause of 1.050
  // s is 61.3 ms off and exceeds the 54.9 ms of a tick.
  report.rows.push_back({figure, format("%+.1f ms (worst %.1f)", median(errors), worst * 1e3),
                         format("%d ticks = %.3f s", ticks, expected), "-", format("|err| <= %.1f ms", tick_s * 1e3),
                         yes_no(worst <= tick_s)});
}

void figure_clock(const Sessions& s, Report& report) {
  std::vector<double> one, five;
  for (const AnswerRun& a : s.answers)
    if (a.failure.empty()) one.push_back(a.pause_s);
  for (const DialRun& d : s.dials)
    if (d.failure.empty()) five.push_back(d.pause_s);
  // The tick counts are the whole ticks nearest to the seconds asked for: 1 s is 18.2 ticks and 5
  // s is 91.03, so the expected lengths are 0.989 s and 4.998 s.
  clock_row("7 pause_seconds(1), answer session", 18, one, report);
  clock_row("7 pause_seconds(5), dial session", 91, five, report);
}

// ---- 9. a flooded modem line

// The dial session with COM1 a modem line whose far end sends RING lines as
// fast as the line takes them, beside the same session on a quiet line: how
// long the dial command takes after Enter, how far the pause overruns its 91
// ticks, and the peak memory.
void figure_flood(const Setup& setup, const Options& options, Report& report) {
  std::vector<double> dial[2], over[2], rss[2];
  for (int i = 0; i < options.runs; ++i) {
    progress("dial sessions on a flooded line", i, options.runs);
    for (int flooded = 0; flooded < 2; ++flooded) {
      LineDialRun r = run_dial_on_a_line(setup, dialled_number, flooded == 1);
      if (!r.failure.empty()) {
        report.add_problem(flooded ? "dial session, flooded line" : "dial session, quiet line", r.failure);
        continue;
      }
      dial[flooded].push_back(r.dial_ms);
      over[flooded].push_back((r.pause_s - 91 * tick_s) * 1e3);
      if (r.maxrss_kb > 0) rss[flooded].push_back(static_cast<double>(r.maxrss_kb));
    }
  }
  std::fprintf(stderr, "\r%60s\r", "");
  if (dial[1].empty() || dial[0].empty()) {
    report.not_measured("9 flooded line: Enter to dial command", "no session ran");
    return;
  }
  double worst = *std::max_element(dial[1].begin(), dial[1].end());
  report.rows.push_back({"9 flooded line: Enter to dial command",
                         format("%.1f ms (worst %.1f)", median(dial[1]), worst),
                         format("%.1f ms quiet line", median(dial[0])), "-", "<= 100 ms", yes_no(worst <= 100)});
  double worst_over = *std::max_element(over[1].begin(), over[1].end());
  report.rows.push_back({"9 ... pause beyond its 91 ticks",
                         format("%+.1f ms (worst %+.1f)", median(over[1]), worst_over),
                         format("%+.1f ms quiet line", median(over[0])), "-", "<= 50 ms", yes_no(worst_over <= 50)});
  if (!rss[1].empty() && !rss[0].empty()) {
    double a = median(rss[1]), b = median(rss[0]);
    report.rows.push_back({"9 ... peak memory", format("%.0f KB", a), format("%.0f KB quiet line", b),
                           format("%.2fx", a / b), "<= 1.1x", yes_no(a / b <= 1.1)});
  }
}

// ----

// The end-to-end tests' environment, with COM1 in a file: no COMSPEC, the
// built-in interpreter. The other ports and the printer are files beside it,
// since an unset one would be the machine's own device.
std::vector<std::string> child_environment(const std::string& serial) {
  std::vector<std::string> env = dialfrag::test::base_environment();
  env.push_back("DIALFRAG_COM1=" + serial);
  const std::string dir = serial.substr(0, serial.rfind('/') + 1);
  for (const char* port : {"COM2", "COM3", "COM4"})
    env.push_back(std::string("DIALFRAG_") + port + "=" + dir + port + ".TXT");
  env.push_back("DIALFRAG_PRN=" + dir + "PRN.TXT");
  return env;
}

int run(const Options& options) {
  std::string settings = read_file(example_modem_ini);
  if (settings.empty()) {
    std::fprintf(stderr, "bench_figures: cannot read %s\n", example_modem_ini.c_str());
    return 1;
  }
  dialfrag::test::TempDir dir;
  Setup setup{BENCH_LAUNCH, options.dialfrag.empty() ? dialfrag::test::binary_path() : options.dialfrag, dir.path(),
              dir.file("COM1.TXT"), child_environment(dir.file("COM1.TXT"))};
  dir.write("MODEM.INI", settings);

  std::printf("dialfrag figures: median of %d runs, each beside its baseline in the same run\n\n", options.runs);
  std::fflush(stdout);
  Report report;
  auto wanted = [&](int figure) { return options.only == 0 || options.only == figure; };
  if (wanted(1)) figure_startup(setup, report);
  Sessions sessions;
  for (int figure : {2, 3, 4, 6, 7})
    if (wanted(figure)) {
      sessions = run_sessions(setup, options, report);
      break;
    }
  if (wanted(2)) figure_idle(sessions, report);
  if (wanted(3)) figure_latency(sessions, report);
  if (wanted(4)) {
    figure_bytes(setup, sessions, options, report);
    figure_bytes_without_colour_erase(setup, sessions, report);
  }
  if (wanted(5)) figure_channel(setup, report);
  if (wanted(6)) figure_memory(setup, sessions, options, report);
  if (wanted(7)) figure_clock(sessions, report);
  if (wanted(8)) figure_piped_keys(setup, options, report);
  if (wanted(9)) figure_flood(setup, options, report);
  report.print();
  return report.problems.empty() ? 0 : 1;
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
    else if (arg == "--dialfrag" && i + 1 < argc) options.dialfrag = argv[++i];
    else if (arg == "--only" && i + 1 < argc) options.only = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: bench_figures [--runs N] [--idle-ms MS] [--dump DIR] [--dialfrag PATH] [--only N]\n");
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
