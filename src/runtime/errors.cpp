/*
 * Maps an error kind to its fixed message through one switch; the returned views point at string
 * literals, so they stay valid for the whole run and need no freeing.
 */
#include "runtime/errors.h"

namespace dialfrag {

std::string_view error_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::illegal_function_call: return "Illegal function call";
    case ErrorKind::out_of_memory: return "Out of memory";
    case ErrorKind::out_of_string_space: return "Out of string space";
    case ErrorKind::file_not_found: return "File not found";
    case ErrorKind::device_io_error: return "Device I/O error";
    case ErrorKind::disk_full: return "Disk full";
    case ErrorKind::input_past_end: return "Input past end of file";
    case ErrorKind::bad_file_name: return "Bad file name";
    case ErrorKind::device_unavailable: return "Device unavailable";
    case ErrorKind::permission_denied: return "Permission denied";
    case ErrorKind::path_file_access_error: return "Path/File access error";
    case ErrorKind::path_not_found: return "Path not found";
  }
  // Reached only by a value that matches no case above; leaving out a default label lets the
  // compiler warn when a new enumerator has no text.
  return "Device I/O error";
}

}  // namespace dialfrag
