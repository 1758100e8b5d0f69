// Text values: byte strings of code page 437, 0 to 32,767 bytes long, kept in a
// store of fixed size. Forming a text that the store has no room for ends the
// program with "Out of string space"; a join longer than 32,767 bytes ends it
// with "Illegal function call".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dialfrag {

// The fuzz build sets both limits far smaller (DIALFRAG_MAX_TEXT_LENGTH,
// DIALFRAG_TEXT_STORE_BYTES), so that small inputs reach them; every other
// build uses these.
#ifndef DIALFRAG_MAX_TEXT_LENGTH
#define DIALFRAG_MAX_TEXT_LENGTH 32767
#endif
#ifndef DIALFRAG_TEXT_STORE_BYTES
#define DIALFRAG_TEXT_STORE_BYTES (128 * 1024)
#endif

inline constexpr std::size_t max_text_length = DIALFRAG_MAX_TEXT_LENGTH;
// Room for every text value alive at one time. A field of 32,766 bytes and its
// value fit with room to spare; six settings of 30,000 bytes each do not.
inline constexpr std::size_t text_store_budget = DIALFRAG_TEXT_STORE_BYTES;

class Text {
 public:
  Text() = default;
  Text(std::string_view bytes);  // NOLINT: texts are made from byte strings everywhere
  Text(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  std::string_view view() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  uint8_t operator[](std::size_t i) const { return static_cast<uint8_t>(bytes_[i]); }

  // Appends one byte, charging the store for it.
  void push_back(char byte);
  // Drops bytes from the end.
  void truncate(std::size_t length);
  void clear() { truncate(0); }

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.bytes_ == b; }

 private:
  std::string bytes_;
};

// The left text followed by the right text.
Text join(const Text& left, std::string_view right);
inline Text join(const Text& left, const Text& right) { return join(left, right.view()); }

// `count` spaces; a negative count is an illegal function call.
Text spaces(int count);
// The one byte `code` (0 to 255; any other is an illegal function call).
Text char_text(int code);

// The text with the ASCII capitals A to Z made small; every other byte stays.
Text to_lower(std::string_view text);
inline Text to_lower(const Text& text) { return to_lower(text.view()); }

// Bytes currently held by the store, for tests.
std::size_t text_store_used();

}  // namespace dialfrag
