#include "support/fake_host.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/serial_device.h"

namespace dialfrag::test {

void FakeHost::type(std::string bytes, Nanos after) {
  Nanos base = terminal_in.empty() ? clock : terminal_in.back().done();
  terminal_in.push_back({std::move(bytes), base + after});
}

void FakeHost::stop(Nanos after, Nanos stopped_for) {
  Nanos base = terminal_in.empty() ? clock : terminal_in.back().done();
  terminal_in.push_back({"", base + after, stopped_for});
}

void FakeHost::feed_stdin(std::string bytes) { stdin_in.push_back({std::move(bytes), 0}); }

void FakeHost::set_environment(std::vector<std::string> entries) {
  env_storage = std::move(entries);
  env_pointers_.clear();
}

void FakeHost::use_recorder() { set_environment({"PATH=/bin", "COMSPEC=/bin/rec"}); }

void FakeHost::use_builtin(const std::string& dir) {
  set_environment({"PATH=/bin", "DIALFRAG_COM1=" + dir + "/com1", "DIALFRAG_COM2=" + dir + "/com2",
                   "DIALFRAG_COM3=" + dir + "/com3", "DIALFRAG_COM4=" + dir + "/com4"});
}

std::vector<std::string> FakeHost::recorded_lines() const {
  std::vector<std::string> lines;
  for (const auto& argv : children) {
    if (argv.size() == 3 && argv[0] == "/bin/rec" && argv[1] == "/C") {
      lines.push_back(argv[2]);
      continue;
    }
    std::string other = "not the recorder:";
    for (const std::string& word : argv) other += " [" + word + "]";
    lines.push_back(other);
  }
  return lines;
}

bool FakeHost::write_printer(std::string_view bytes) {
  if (printer_fails) return false;
  printer_out.append(bytes);
  return true;
}

ReadResult FakeHost::read_input(InputSource source, char* buffer, std::size_t size, Nanos deadline) {
  auto& queue = source == InputSource::terminal ? terminal_in : stdin_in;
  if (source == InputSource::standard_input) ++stdin_reads;
  if (queue.empty() && (source == InputSource::standard_input || terminal_ends)) return {ReadStatus::end, 0};
  if (queue.empty() || (deadline != no_deadline && queue.front().at > deadline)) {
    if (deadline == no_deadline) throw InputExhausted{};
    clock = std::max(clock, deadline);
    return {ReadStatus::timeout, 0};
  }
  ScriptedInput& next = queue.front();
  clock = std::max(clock, next.at);
  if (next.stopped_for >= 0) {
    clock += next.stopped_for;
    stopped += next.stopped_for;
    raw = false;
    terminal_out.append(restore_sequence);
    queue.pop_front();
    return {ReadStatus::continued, 0};
  }
  std::size_t n = std::min(size, next.bytes.size());
  std::memcpy(buffer, next.bytes.data(), n);
  next.bytes.erase(0, n);
  if (next.bytes.empty()) queue.pop_front();
  return {ReadStatus::bytes, n};
}

void FakeHost::sleep_until(Nanos deadline) { clock = std::max(clock, deadline); }

SpawnStatus FakeHost::run_child(const std::vector<std::string>& argv, char* const*) {
  children.push_back(argv);
  if (on_child) on_child(argv);
  return spawn_result;
}

char* const* FakeHost::environment() {
  env_pointers_.clear();
  for (auto& entry : env_storage) env_pointers_.push_back(entry.data());
  env_pointers_.push_back(nullptr);
  return env_pointers_.data();
}

void FakeHost::add_file(std::string name, std::string bytes) {
  in_memory_files = true;
  files[std::move(name)] = std::move(bytes);
}

FileOutcome FakeHost::open_current_directory_file(std::string_view name, int& handle) {
  if (!in_memory_files) return dialfrag::open_current_directory_file(name, handle);
  // The map is in byte order, so the first match is the one a listing picks.
  auto chosen = files.find(std::string(name));
  for (auto it = files.begin(); chosen == files.end() && it != files.end(); ++it)
    if (same_name_ignoring_case(it->first, name)) chosen = it;
  if (chosen == files.end()) return FileOutcome::not_found;
  handle = next_handle_++;
  open_files[handle] = {chosen->second, 0};
  return FileOutcome::ok;
}

FileOutcome FakeHost::read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count) {
  if (!in_memory_files) return dialfrag::read_file_block(handle, buffer, size, count);
  OpenFile& file = open_files.at(handle);
  count = std::min(size, file.bytes.size() - file.position);
  std::memcpy(buffer, file.bytes.data() + file.position, count);
  file.position += count;
  return FileOutcome::ok;
}

FileOutcome FakeHost::close_file(int handle) {
  if (!in_memory_files) return dialfrag::close_file(handle);
  open_files.erase(handle);
  return FileOutcome::ok;
}

DeviceWrite FakeHost::write_serial_device(const std::string& path, bool create, std::string_view bytes,
                                          Nanos patience) {
  return dialfrag::write_serial_device(path, create, bytes, patience);
}

std::string screen_row(const Console& console, int row) {
  std::string out;
  for (int c = 0; c < screen_cols; ++c) out.push_back(static_cast<char>(console.screen.cells[row - 1][c].ch));
  return out;
}

std::string screen_text(const Console& console, int row) {
  std::string out = screen_row(console, row);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace dialfrag::test
