// A comparison of two byte ranges for the checks that compare the screen's
// cells after every operation (the fuzz targets, the terminal check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dialfrag::test {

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

}  // namespace dialfrag::test
