// The reader of MODEM.INI: text fields separated by commas or line ends,
// read from the current directory in blocks through the one open-file slot.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/host.h"
#include "runtime/errors.h"
#include "text/text.h"

namespace dialfrag {

// The one open-file slot. The program frame makes one for each run.
struct SettingsFile {
  bool open = false;
  int handle = -1;
  std::unique_ptr<char[]> buffer;  // allocated at the first open, kept for later ones
  std::size_t position = 0;        // next byte in buffer
  std::size_t length = 0;          // bytes held in buffer
  bool at_end = false;             // end of data met; stays so until closed
};

void open_settings_file(SettingsFile& file);
Text read_field(SettingsFile& file);
// Closes the file if it is open, and does nothing otherwise; the endings call it.
void close_settings_file(SettingsFile& file);
// True while MODEM.INI is open.
bool settings_file_open(const SettingsFile& file);

// The error a failed file operation ends the program with.
ErrorKind file_error(FileOutcome outcome);

}  // namespace dialfrag
