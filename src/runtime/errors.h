// Run-time error kinds: the number the program ends with and the text it shows.
#pragma once

#include <cstdint>
#include <string_view>

namespace dialfrag {

enum class ErrorKind : uint8_t {
  illegal_function_call = 5,
  out_of_memory = 7,
  out_of_string_space = 14,
  file_not_found = 53,
  device_io_error = 57,
  disk_full = 61,
  input_past_end = 62,
  bad_file_name = 64,
  device_unavailable = 68,
  permission_denied = 70,
  path_file_access_error = 75,
  path_not_found = 76,
};

// Every kind, in number order.
inline constexpr ErrorKind all_error_kinds[] = {
    ErrorKind::illegal_function_call, ErrorKind::out_of_memory,          ErrorKind::out_of_string_space,
    ErrorKind::file_not_found,        ErrorKind::device_io_error,        ErrorKind::disk_full,
    ErrorKind::input_past_end,        ErrorKind::bad_file_name,          ErrorKind::device_unavailable,
    ErrorKind::permission_denied,     ErrorKind::path_file_access_error, ErrorKind::path_not_found,
};

// The message text of a kind, exactly as the report prints it.
std::string_view error_text(ErrorKind kind);

inline int error_number(ErrorKind kind) { return static_cast<int>(kind); }

}  // namespace dialfrag
