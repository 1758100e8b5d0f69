#include "terminal/result_codes.h"

#include <array>

namespace dialfrag {
namespace {

struct NumberedResult {
  ModemResult result;
  std::string_view words;
};

// The numbers every Hayes modem shares; 9 and above are CONNECT at some
// speed, numbered differently by each maker.
constexpr std::array<NumberedResult, 9> numbered = {{
    {ModemResult::ok, "OK"},
    {ModemResult::connect, "CONNECT"},
    {ModemResult::ring, "RING"},
    {ModemResult::no_carrier, "NO CARRIER"},
    {ModemResult::error, "ERROR"},
    {ModemResult::connect, "CONNECT 1200"},
    {ModemResult::no_dialtone, "NO DIALTONE"},
    {ModemResult::busy, "BUSY"},
    {ModemResult::no_answer, "NO ANSWER"},
}};

// Up to three digits: longer numbers are no result code (a baud rate's
// echo, say).
constexpr std::size_t longest_number = 3;

bool is_number(std::string_view line) {
  if (line.empty() || line.size() > longest_number) return false;
  for (char c : line)
    if (c < '0' || c > '9') return false;
  return true;
}

int number_of(std::string_view line) {
  int value = 0;
  for (char c : line) value = value * 10 + (c - '0');
  return value;
}

// The word alone, or followed by a space and more ("RING 2").
bool is_word(std::string_view line, std::string_view word) {
  return line == word || (line.starts_with(word) && line[word.size()] == ' ');
}

}  // namespace

ModemResult modem_result(std::string_view line) {
  if (is_number(line)) {
    int value = number_of(line);
    return value < static_cast<int>(numbered.size()) ? numbered[static_cast<std::size_t>(value)].result
                                                     : ModemResult::connect;
  }
  // CONNECT with whatever speed and protocol follow it ("CONNECT 14400/ARQ").
  if (line.starts_with("CONNECT")) return ModemResult::connect;
  // The other words are those of the numbers (CONNECT's forms handled above).
  for (const NumberedResult& entry : numbered)
    if (entry.result != ModemResult::connect && is_word(line, entry.words)) return entry.result;
  return ModemResult::none;
}

std::string result_shown(std::string_view line) {
  std::string shown(line);
  if (!is_number(line)) return shown;
  int value = number_of(line);
  shown += " (";
  shown += value < static_cast<int>(numbered.size()) ? numbered[static_cast<std::size_t>(value)].words : "CONNECT";
  shown += ")";
  return shown;
}

}  // namespace dialfrag
