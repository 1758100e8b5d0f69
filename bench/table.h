// The figures table: rows of text, the statistics behind them, and the notes
// and problems printed after it.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Row {
  std::string figure, value, baseline, ratio, target, met;
};

struct Report {
  std::vector<Row> rows;
  std::vector<std::string> notes;
  std::vector<std::string> problems;  // the first of each kind only

  void add_problem(const std::string& kind, const std::string& detail);
  void not_measured(const std::string& figure, const std::string& why);
  void print() const;
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const char* yes_no(bool met);
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

}  // namespace bench
