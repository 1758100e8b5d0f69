// Invariant checks for the fuzz targets: a broken invariant prints what was
// expected and aborts, so that libFuzzer keeps the input as a finding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dialfrag::fuzz {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n", what.c_str());
  std::abort();
}

// The message is only built when the check fails.
#define FUZZ_CHECK(ok, message)                    \
  do {                                             \
    if (!(ok)) ::dialfrag::fuzz::fail(message);    \
  } while (0)

// Whether n bytes are equal. The checks compare the screen's cells after every
// operation and row by row at every present; memcmp would go through the
// sanitizer's interceptor each time, which costs more than the comparison.
// Both sides are the checks' own arrays, so the loop is left unchecked.
__attribute__((no_sanitize("address", "undefined"))) inline bool same_bytes(const void* a, const void* b,
                                                                             std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  uint64_t diff = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t p, q;
    std::memcpy(&p, x + i, 8);
    std::memcpy(&q, y + i, 8);
    diff |= p ^ q;
  }
  for (; i < n; ++i) diff |= static_cast<uint64_t>(x[i] ^ y[i]);
  return diff == 0;
}

// Reads the fuzz input front to back; past its end every read gives 0.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return empty() ? 0 : size_ - pos_; }
  uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  // Up to n bytes.
  std::string bytes(std::size_t n) {
    n = std::min(n, left());
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Text for a message: printable bytes as they are, others as \xNN.
inline std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out.append(buf);
    }
  }
  return out;
}

}  // namespace dialfrag::fuzz
