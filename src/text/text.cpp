/*
 * Keeps a running count of the bytes held by live text values and ends the program with an error
 * when a new text would pass the budget. Construction, assignment, appending and cutting adjust
 * one counter in the run context by the change in length. The free functions build their result in
 * a plain string, which is not counted, and charge it once when the Text is made.
 */
#include "text/text.h"

#include "platform/host.h"
#include "runtime/ending.h"

namespace dialfrag {
namespace {

void charge(std::size_t bytes) {
  std::size_t& used = run_context().text_store_used;
  // The count never exceeds the budget, so this subtraction cannot wrap as adding to the count
  // could.
  if (bytes > text_store_budget - used) report_runtime_error(ErrorKind::out_of_string_space);
  used += bytes;
}

void release(std::size_t bytes) { run_context().text_store_used -= bytes; }

}  // namespace

// Charged before the string is made. Made, not assigned: GCC 12 takes
// assign's and append's copies for overflows once link-time optimisation
// inlines a text of known length into them.
Text::Text(std::string_view bytes) : bytes_((charge(bytes.size()), bytes)) {}

Text::Text(const Text& other) : Text(other.view()) {}

// The charge moves with the bytes: the emptied source releases 0 when destroyed.
Text::Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    // Charged before the old bytes are released, so replacing 10 bytes by 20 needs 20 free, not
    // 10.
    charge(other.size());
    release(size());
    bytes_ = other.bytes_;
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release(size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

Text::~Text() { release(size()); }

void Text::push_back(char byte) {
  charge(1);
  bytes_.push_back(byte);
}

void Text::truncate(std::size_t length) {
  if (length >= bytes_.size()) return;
  release(bytes_.size() - length);
  bytes_.resize(length);
}

Text join(const Text& left, std::string_view right) {
  if (left.size() + right.size() > max_text_length) report_runtime_error(ErrorKind::illegal_function_call);
  std::string joined;
  joined.reserve(left.size() + right.size());
  joined.append(left.view()).append(right);
  return Text(joined);
}

Text spaces(int count) {
  if (count < 0) report_runtime_error(ErrorKind::illegal_function_call);
  std::string blanks(static_cast<std::size_t>(count), ' ');
  return Text(blanks);
}

Text char_text(int code) {
  if (code < 0 || code > 255) report_runtime_error(ErrorKind::illegal_function_call);
  char c = static_cast<char>(code);
  return Text(std::string_view(&c, 1));
}

Text to_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Text(lower);
}

std::size_t text_store_used() { return run_context().text_store_used; }

}  // namespace dialfrag
