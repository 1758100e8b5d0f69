// UTF-8 for the tests' own use (the screen read back, the keys typed),
// written apart from the program's, which the tests check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dialfrag::test {

// UTF-8 of a code point, appended.
void append_utf8(std::string& out, uint32_t code_point);
std::string utf8(uint32_t code_point);
// The code points of a UTF-8 text (a malformed sequence gives some code
// point of its own; utf8() of it is then not the sequence).
std::vector<uint32_t> decode_utf8(std::string_view text);
// Number of characters (code points) in a UTF-8 text.
size_t utf8_length(std::string_view text);

}  // namespace dialfrag::test
