// The modem's result codes, as a Hayes modem sends them: in words (ATV1),
// such as "NO CARRIER" or "CONNECT 14400/ARQ", or as a number ended by CR
// (ATV0), such as "3" or "18". The modem line's reader and row 25 both take
// a line's meaning from here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dialfrag {

enum class ModemResult : uint8_t { none, ok, connect, ring, no_carrier, error, no_dialtone, busy, no_answer };

// What a whole line the modem sent (without its CR or LF) says; none for a
// line that is no result code.
ModemResult modem_result(std::string_view line);

// The results that tell how a call went: every one but OK and RING.
inline bool ends_call(ModemResult result) {
  return result != ModemResult::none && result != ModemResult::ok && result != ModemResult::ring;
}

// The line as row 25 shows it: a number with its meaning, "3 (NO CARRIER)",
// "18 (CONNECT)"; any other line as it is.
std::string result_shown(std::string_view line);

}  // namespace dialfrag
