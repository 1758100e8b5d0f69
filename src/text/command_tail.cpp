/*
 * Joins the arguments with spaces into one bounded line and returns its start in capitals.
 */
#include "text/command_tail.h"

namespace dialfrag {

Text command_tail(const CommandLine& command_line) {
  std::string tail;
  for (std::size_t i = 0; i < command_line.size(); ++i) {
    if (i > 0) tail.push_back(' ');
    tail.append(command_line[i]);
  }
  // Cut before leading spaces are skipped, so they count towards the 126.
  if (tail.size() > 126) tail.resize(126);
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  std::string option;
  // A CR or NUL inside an argument ends the option: "ab\rc" gives "AB".
  for (std::size_t i = start; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    char c = tail[i];
    option.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return Text(option);
}

}  // namespace dialfrag
