// Reading a file of the current directory on a POSIX host, for PosixHost.
// Every failure comes back as the outcome the seam names it by.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/host.h"

namespace dialfrag {

// Whether `a` and `b` are the same name with ASCII letters compared without
// regard to case.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

// Opens the entry of the current directory whose name equals `name` with ASCII
// letters compared without regard to case, read-only and without locks. An
// entry spelled exactly as `name` wins; otherwise the first match in byte order.
// Only a plain file (or a link to one) is opened; anything else is refused.
FileOutcome open_current_directory_file(std::string_view name, int& handle);

// Reads up to `size` bytes; `count` is 0 at the physical end of the file.
FileOutcome read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count);

FileOutcome close_file(int handle);

// How the system's error numbers map onto the outcomes.
FileOutcome open_outcome(int error_number);       // opening the file itself
FileOutcome directory_outcome(int error_number);  // listing the current directory
FileOutcome read_outcome(int error_number);       // reading or closing the open file

}  // namespace dialfrag
