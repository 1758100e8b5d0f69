// Reads the bytes a program wrote to a terminal for erases (EL, ED, ECH) made
// while the background colour is not the terminal's default: on a terminal
// without background colour erase these leave cells in the wrong colour.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dialfrag::test {

// The first such erase, with its offset in the bytes; empty when none.
inline std::string erase_in_colour(std::string_view bytes) {
  bool coloured = false;  // the background is not the default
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
      std::vector<int> numbers{0};
      for (char c : params) {
        if (c == ';') numbers.push_back(0);
        else if (c >= '0' && c <= '9') numbers.back() = numbers.back() * 10 + (c - '0');
      }
      for (std::size_t k = 0; k < numbers.size(); ++k) {
        int n = numbers[k];
        if (n == 0 || n == 49) coloured = false;
        else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) coloured = true;
        else if (n == 38 || n == 48) {
          if (n == 48) coloured = true;
          k += k + 1 < numbers.size() && numbers[k + 1] == 5 ? 2 : 4;
        }
      }
    } else if ((final_byte == 'K' || final_byte == 'J' || final_byte == 'X') && coloured) {
      return std::string("CSI ") + std::string(params) + final_byte + " at byte " + std::to_string(at);
    }
  }
  return "";
}

}  // namespace dialfrag::test
