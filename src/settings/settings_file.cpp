#include "settings/settings_file.h"

#include <cstdint>
#include <memory>
#include <new>

#include "platform/host.h"
#include "runtime/ending.h"

namespace dialfrag {
namespace {

constexpr std::string_view file_name = "MODEM.INI";
constexpr std::size_t block_size = 4096;
constexpr int end_of_data = -1;
constexpr char end_of_data_marker = 0x1A;

// The next byte without taking it, or end_of_data.
int peek_byte(SettingsFile& file) {
  if (file.at_end) return end_of_data;
  if (file.position == file.length) {
    std::size_t count = 0;
    FileOutcome outcome = host().read_file_block(file.handle, file.buffer.get(), block_size, count);
    if (outcome != FileOutcome::ok) report_runtime_error(file_error(outcome));
    file.position = 0;
    file.length = count;
    if (count == 0) {
      file.at_end = true;
      return end_of_data;
    }
  }
  char byte = file.buffer[file.position];
  if (byte == end_of_data_marker) {
    file.at_end = true;
    return end_of_data;
  }
  return static_cast<uint8_t>(byte);
}

// Takes the byte that peek_byte has just shown.
void skip_byte(SettingsFile& file) { ++file.position; }

int take_byte(SettingsFile& file) {
  int byte = peek_byte(file);
  if (byte != end_of_data) skip_byte(file);
  return byte;
}

void append(Text& field, int byte) {
  if (field.size() + 1 >= max_text_length) report_runtime_error(ErrorKind::illegal_function_call);
  field.push_back(static_cast<char>(byte));
}

// After a carriage return that ended a field: a line feed right behind it
// belongs to the same line end.
void take_line_feed(SettingsFile& file) {
  if (peek_byte(file) == '\n') skip_byte(file);
}

// From behind the opening quote (already in `field`) to the separator.
void collect_quoted(SettingsFile& file, Text& field) {
  for (;;) {
    int byte = take_byte(file);
    if (byte == end_of_data) return;
    if (byte == '"') break;
    if (byte != 0) append(field, byte);
  }
  int byte;
  while ((byte = peek_byte(file)) == ' ') skip_byte(file);
  if (byte == ',') {
    skip_byte(file);
  } else if (byte == '\r') {
    skip_byte(file);
    take_line_feed(file);
  }
  // Any other byte is left for the next field.
}

void collect_unquoted(SettingsFile& file, Text& field) {
  for (;;) {
    int byte = take_byte(file);
    switch (byte) {
      case end_of_data:
      case ',': return;
      case '\r': take_line_feed(file); return;
      case '\n':
        // A bare line feed ends nothing; it goes, with the line feeds and
        // the one carriage return that follow it.
        while (peek_byte(file) == '\n') skip_byte(file);
        if (peek_byte(file) == '\r') skip_byte(file);
        break;
      case 0: break;
      default: append(field, byte);
    }
  }
}

Text collect_field(SettingsFile& file) {
  int byte;
  while ((byte = peek_byte(file)) == ' ') skip_byte(file);
  if (byte == end_of_data) report_runtime_error(ErrorKind::input_past_end);
  Text field;
  if (byte == '"') {
    skip_byte(file);
    append(field, byte);
    collect_quoted(file, field);
  } else {
    collect_unquoted(file, field);
  }
  return field;
}

Text take_value(Text field) {
  std::string_view text = field.view();
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;
  std::size_t end = text.size();
  if (start < text.size() && text[start] == '"') {
    ++start;
    std::size_t quote = text.find('"', start);
    if (quote != std::string_view::npos) end = quote;
  } else {
    while (end > start && text[end - 1] == ' ') --end;
  }
  if (start == 0) {
    field.truncate(end);
    return field;
  }
  return Text(text.substr(start, end - start));
}

}  // namespace

ErrorKind file_error(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::ok: break;  // no failure: never asked
    case FileOutcome::not_found: return ErrorKind::file_not_found;
    case FileOutcome::path_not_found: return ErrorKind::path_not_found;
    case FileOutcome::access_refused: return ErrorKind::path_file_access_error;
    case FileOutcome::locked: return ErrorKind::permission_denied;
    case FileOutcome::no_memory: return ErrorKind::out_of_memory;
    case FileOutcome::directory_unreadable: return ErrorKind::device_unavailable;
  }
  return ErrorKind::file_not_found;
}

void open_settings_file(SettingsFile& file) {
  close_settings_file(file);
  if (!file.buffer) {
    file.buffer.reset(new (std::nothrow) char[block_size]);
    if (!file.buffer) report_runtime_error(ErrorKind::out_of_memory);
  }
  int handle = -1;
  FileOutcome outcome = host().open_current_directory_file(file_name, handle);
  if (outcome != FileOutcome::ok) report_runtime_error(file_error(outcome));
  file.open = true;
  file.handle = handle;
  file.position = 0;
  file.length = 0;
  file.at_end = false;
}

Text read_field(SettingsFile& file) { return take_value(collect_field(file)); }

void close_settings_file(SettingsFile& file) {
  if (!file.open) return;
  // The slot is free before any report, so the ending does not close it again.
  file.open = false;
  FileOutcome outcome = host().close_file(file.handle);
  file.handle = -1;
  if (outcome != FileOutcome::ok) report_runtime_error(file_error(outcome));
}

bool settings_file_open(const SettingsFile& file) { return file.open; }

}  // namespace dialfrag
