// Reads the bytes a program wrote to a terminal for erases (EL, ED, ECH) made
// while the background colour is not the terminal's default: on a terminal
// without background colour erase these leave cells in the wrong colour.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dialfrag::test {

// The background colour after the parameters of an SGR sequence (CSI ... m):
// -1 for the terminal's default, a palette index, or -2 for a direct (RGB)
// colour.
inline int background_after_sgr(std::string_view params, int bg) {
  std::vector<int> numbers{0};
  for (char c : params) {
    if (c == ';') numbers.push_back(0);
    else if (c >= '0' && c <= '9') numbers.back() = numbers.back() * 10 + (c - '0');
  }
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const int n = numbers[k];
    const bool indexed = k + 2 < numbers.size() && numbers[k + 1] == 5;
    if (n == 0 || n == 49) bg = -1;
    else if (n >= 40 && n <= 47) bg = n - 40;
    else if (n >= 100 && n <= 107) bg = n - 100 + 8;
    else if (n == 48) bg = indexed ? numbers[k + 2] : -2;
    if (n == 38 || n == 48) k += k + 1 < numbers.size() && numbers[k + 1] == 5 ? 2 : 4;
  }
  return bg;
}

// The first such erase, with its offset in the bytes; empty when none. The
// bytes follow others after which the background was `bg`, which is left as
// it is after these, so that a program's output can be read a part at a time.
inline std::string erase_in_colour(std::string_view bytes, int& bg) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    std::size_t at = i, j = i + 2;
    bool private_form = j < bytes.size() && (bytes[j] == '?' || bytes[j] == '>' || bytes[j] == '<');
    while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
    if (j >= bytes.size()) break;
    char final_byte = bytes[j];
    std::string_view params = bytes.substr(i + 2, j - i - 2);
    i = j;
    if (private_form || params.find(' ') != std::string_view::npos) continue;
    if (final_byte == 'm') {
      bg = background_after_sgr(params, bg);
    } else if ((final_byte == 'K' || final_byte == 'J' || final_byte == 'X') && bg != -1) {
      return std::string("CSI ") + std::string(params) + final_byte + " at byte " + std::to_string(at);
    }
  }
  return "";
}

inline std::string erase_in_colour(std::string_view bytes) {
  int bg = -1;
  return erase_in_colour(bytes, bg);
}

}  // namespace dialfrag::test
