/*
 * Computes summary statistics and lays results out as a text table on standard output. Rows, notes
 * and problems gather in a Report in the order they are added, and print writes them all at the
 * end, because the column widths depend on every row. The statistics take their vectors by value,
 * so sorting leaves the caller's order alone.
 */
#include "table.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace bench {

std::string format(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  // Text beyond 511 bytes is cut off.
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

const char* yes_no(bool met) { return met ? "yes" : "NO"; }

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // Nearest rank, counted from 1: for 10 values and p 95, 9.5 rounds up to 10, the largest. For p
  // 0 the clamp lifts rank 0 to 1.
  size_t at = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(at, 1, v.size()) - 1];
}

void Report::add_problem(const std::string& kind, const std::string& detail) {
  // The colon keeps kind "dial" from matching "dial pause: ...".
  for (const auto& p : problems)
    if (p.rfind(kind + ":", 0) == 0) return;
  problems.push_back(kind + ": " + detail);
}

void Report::not_measured(const std::string& figure, const std::string& why) {
  rows.push_back(Row{figure, "not measured", "", "", "", why.substr(0, why.find('\n'))});
}

void Report::print() const {
  // The starting widths are the lengths of the headings.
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
                int(w[2]), r.baseline.c_str(), int(w[3]), r.ratio.c_str(), int(w[4]), r.target.c_str(), r.met.c_str());
  };
  line({"figure", "dialfrag", "baseline", "ratio", "target", "met"});
  line({std::string(w[0], '-'), std::string(w[1], '-'), std::string(w[2], '-'), std::string(w[3], '-'),
        std::string(w[4], '-'), "---"});
  for (const Row& r : rows) line(r);
  if (!notes.empty()) std::printf("\n");
  for (const auto& n : notes) std::printf("note: %s\n", n.c_str());
  if (!problems.empty()) std::printf("\nproblems:\n");
  for (const auto& p : problems) std::printf("- %s\n", p.c_str());
}

}  // namespace bench
