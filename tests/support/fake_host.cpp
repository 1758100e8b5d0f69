#include "support/fake_host.h"

#include <signal.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/serial_device.h"

namespace dialfrag::test {

void FakeHost::type(std::string bytes, Nanos after) {
  Nanos base = terminal_in.empty() ? clock : terminal_in.back().done();
  terminal_in.push_back({std::move(bytes), base + after});
}

// wait_input tells a stop by stopped_for being 0 or more, so a stop of length 0 still counts as
// one.
void FakeHost::stop(Nanos after, Nanos stopped_for) {
  Nanos base = terminal_in.empty() ? clock : terminal_in.back().done();
  terminal_in.push_back({"", base + after, stopped_for});
}

void FakeHost::signal(Nanos after, int sig) {
  Nanos base = terminal_in.empty() ? clock : terminal_in.back().done();
  ScriptedInput wake{"", base + after};
  wake.signal = sig;
  terminal_in.push_back(wake);
}

void FakeHost::resize(Nanos after, int new_rows, int new_cols) {
  Nanos base = terminal_in.empty() ? clock : terminal_in.back().done();
  ScriptedInput wake{"", base + after};
  wake.resize = true;
  // The new size travels as text, such as "30x100", and wait_input parses it on delivery, so rows
  // and cols keep their old values until then.
  wake.bytes = std::to_string(new_rows) + "x" + std::to_string(new_cols);
  terminal_in.push_back(wake);
}

void FakeHost::continue_after_outside_stop(Nanos after) {
  Nanos base = terminal_in.empty() ? clock : terminal_in.back().done();
  ScriptedInput wake{"", base + after};
  wake.continued = true;
  terminal_in.push_back(wake);
}

// Delays add up from the previous entry's due time: at clock 0, delays of 100 and then 50 make
// entries due at 100 and 150.
void FakeHost::modem_says(std::string bytes, Nanos after) {
  Nanos base = line_in.empty() ? clock : line_in.back().at;
  line_in.push_back({std::move(bytes), base + after});
}

void FakeHost::modem_floods(std::string pattern, Nanos from, Nanos until) {
  flood_pattern = std::move(pattern);
  flood_at = 0;
  flood_from = from;
  flood_until = until;
}

bool FakeHost::open_modem_line(const std::string& path) {
  auto device = devices.find(path);
  if (real_serial_devices || device == devices.end() || !device->second.modem_line) return false;
  modem_line_open = path;
  ++modem_line_opens;
  return true;
}

void FakeHost::feed_stdin(std::string bytes) { stdin_in.push_back({std::move(bytes), 0}); }

// The old pointers lead into the strings just replaced, so they are dropped; environment() builds
// new ones.
void FakeHost::set_environment(std::vector<std::string> entries) {
  env_storage = std::move(entries);
  env_pointers_.clear();
}

void FakeHost::use_recorder() { set_environment({"PATH=/bin", "COMSPEC=/bin/rec"}); }

void FakeHost::use_builtin(const std::string& dir) {
  use_real_serial_devices();
  set_environment({"PATH=/bin", "DIALFRAG_COM1=" + dir + "/com1", "DIALFRAG_COM2=" + dir + "/com2",
                   "DIALFRAG_COM3=" + dir + "/com3", "DIALFRAG_COM4=" + dir + "/com4"});
}

// A child run as /bin/rec /C "echo hi" gives "echo hi". Other commands are listed word by word in
// brackets, so that a comparison with the expected lines fails readably.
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
  if (printer_fails || printer_empty) return false;
  printer_out.append(bytes);
  return true;
}

Wake FakeHost::wait_input(const Watch& watch, Nanos deadline) {
  // The first thing due: the terminal's next chunk when it is watched (a
  // wake-up in it whether or not), or what standard input has.
  constexpr Nanos never = INT64_MAX;
  Nanos terminal_at = never;
  std::deque<ScriptedInput>::iterator wake_up = terminal_in.end();
  if (watch.terminal && terminal) {
    if (!terminal_in.empty()) terminal_at = terminal_in.front().at;
    else if (terminal_ends) terminal_at = clock;
    if (!terminal_in.empty() && terminal_in.front().wake_up()) wake_up = terminal_in.begin();
  } else {
    wake_up = std::find_if(terminal_in.begin(), terminal_in.end(),
                           [](const ScriptedInput& in) { return in.wake_up(); });
    if (wake_up != terminal_in.end()) terminal_at = wake_up->at;
  }
  Nanos stdin_at = never;
  if (watch.standard_input) stdin_at = stdin_in.empty() ? clock : stdin_in.front().at;
  Nanos line_at = never;
  if (watch.modem_line && !modem_line_open.empty()) {
    if (!line_in.empty()) line_at = line_in.front().at;
    else if (!flood_pattern.empty() && clock < flood_until) line_at = std::max(clock, flood_from);
  }
  most_line_reads_after_a_wait = std::max(most_line_reads_after_a_wait, line_reads_after_a_wait);
  line_reads_after_a_wait = 0;
  Nanos first = std::min({terminal_at, stdin_at, line_at});
  if (first == never || (deadline != no_deadline && first > deadline)) {
    if (deadline == no_deadline) throw InputExhausted{};
    clock = std::max(clock, deadline);
    return {Woken::timeout};
  }
  clock = std::max(clock, first);
  // As the real host: the keyboard and the wake-ups first, then the
  // deadline, the line last.
  if (terminal_at > clock && stdin_at > clock) {
    if (deadline != no_deadline && clock >= deadline) return {Woken::timeout};
    return {Woken::input, InputSource::modem_line};
  }
  if (stdin_at <= terminal_at) return {Woken::input, InputSource::standard_input};
  if (wake_up == terminal_in.end()) return {Woken::input, InputSource::terminal};
  ScriptedInput next = *wake_up;
  terminal_in.erase(wake_up);
  if (next.stopped_for >= 0) {
    stop_lasts_ = next.stopped_for;
    return {Woken::signalled, InputSource::terminal, SIGTSTP};
  }
  if (next.signal != 0) return {Woken::signalled, InputSource::terminal, next.signal};
  if (next.continued) return {Woken::continued};
  std::sscanf(next.bytes.c_str(), "%dx%d", &rows, &cols);
  return {Woken::resized};
}

ReadResult FakeHost::read_input(InputSource source, char* buffer, std::size_t size) {
  if (source == InputSource::modem_line) {
    if (modem_line_open.empty()) return {ReadStatus::end, 0};
    ++line_reads;
    ++line_reads_after_a_wait;
    Nanos at = clock;  // the read finds what has come by its start
    clock += line_read_cost;
    if (line_in.empty() && !flood_pattern.empty() && at >= flood_from && at < flood_until) {
      for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = flood_pattern[flood_at];
        flood_at = (flood_at + 1) % flood_pattern.size();
      }
      line_bytes_read += size;
      return {ReadStatus::bytes, size};
    }
    if (line_in.empty() || line_in.front().at > at) return {ReadStatus::nothing, 0};
    std::size_t n = std::min(size, line_in.front().bytes.size());
    line_bytes_read += n;
  }
  auto& queue = source == InputSource::terminal ? terminal_in : source == InputSource::modem_line ? line_in : stdin_in;
  if (source == InputSource::standard_input) ++stdin_reads;
  if (queue.empty()) {
    bool ends = source == InputSource::standard_input || terminal_ends;
    return {ends ? ReadStatus::end : ReadStatus::nothing, 0};
  }
  ScriptedInput& next = queue.front();
  if (next.wake_up() || next.at > clock) return {ReadStatus::nothing, 0};
  std::size_t n = std::min(size, next.bytes.size());
  std::memcpy(buffer, next.bytes.data(), n);
  next.bytes.erase(0, n);
  if (next.bytes.empty()) queue.pop_front();
  return {ReadStatus::bytes, n};
}

bool FakeHost::may_have_input(InputSource source) {
  if (source == InputSource::standard_input) return true;
  if (terminal_in.empty()) return terminal_ends;
  const ScriptedInput& next = terminal_in.front();
  return next.wake_up() || next.at <= clock;
}

void FakeHost::stop_program() {
  ++stops;
  clock += stop_lasts_;
  stopped += stop_lasts_;
  // Cleared so that a later stop without a scripted length takes no time.
  stop_lasts_ = 0;
}

SpawnStatus FakeHost::run_child(const std::vector<std::string>& argv, char* const*) {
  // Recorded before the hook runs, so on_child already finds this command in children.
  children.push_back(argv);
  if (on_child) on_child(argv);
  return spawn_result;
}

// Rebuilt on each call and ended by a null pointer; the array holds only until the next call or
// set_environment.
char* const* FakeHost::environment() {
  env_pointers_.clear();
  for (auto& entry : env_storage) env_pointers_.push_back(entry.data());
  env_pointers_.push_back(nullptr);
  return env_pointers_.data();
}

void FakeHost::add_file(std::string name, std::string bytes) { files[std::move(name)] = std::move(bytes); }

FileOutcome FakeHost::open_current_directory_file(std::string_view name, int& handle) {
  if (real_directory) return dialfrag::open_current_directory_file(name, handle);
  // The map is in byte order, so the first match is the one a listing picks.
  auto chosen = files.find(std::string(name));
  // Runs only when no name matches exactly. Asked for "Modem.ini" with both "MODEM.INI" and
  // "modem.ini" present, it picks "MODEM.INI", as capitals sort first.
  for (auto it = files.begin(); chosen == files.end() && it != files.end(); ++it)
    if (same_name_ignoring_case(it->first, name)) chosen = it;
  if (chosen == files.end()) return FileOutcome::not_found;
  handle = next_handle_++;
  open_files[handle] = {chosen->second, 0};
  return FileOutcome::ok;
}

FileOutcome FakeHost::read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count) {
  if (real_directory) return dialfrag::read_file_block(handle, buffer, size, count);
  OpenFile& file = open_files.at(handle);
  // The end of the file is a count of 0 with ok: ten bytes read in blocks of 4 give 4, 4, 2 and 0.
  count = std::min(size, file.bytes.size() - file.position);
  std::memcpy(buffer, file.bytes.data() + file.position, count);
  file.position += count;
  return FileOutcome::ok;
}

FileOutcome FakeHost::close_file(int handle) {
  if (real_directory) return dialfrag::close_file(handle);
  open_files.erase(handle);
  return FileOutcome::ok;
}

SerialSetup FakeHost::serial_setup(bool watch_terminal) const {
  SerialSetup setup;
  setup.patience = serial_patience;
  setup.lock_directories = lock_directories;
  setup.own_fds = own_terminal_fds;
  (void)watch_terminal;  // the fake's terminal is no descriptor
  return setup;
}

// A held-back write waits until its patience ends, or until the first
// wake-up (or key, when watched) that comes before that: then it is
// interrupted at that time.
DeviceWrite FakeHost::hold(Nanos until, bool wake, bool watch_terminal, bool modem_line) {
  DeviceWrite result;
  result.modem_line = modem_line;
  result.device = modem_line;
  if (wake) {
    auto next = std::find_if(terminal_in.begin(), terminal_in.end(),
                             [&](const ScriptedInput& in) { return in.wake_up() || (watch_terminal && terminal); });
    if (next != terminal_in.end() && next->at < until) {
      clock = std::max(clock, next->at);
      held_open_ = true;
      held_until_ = until;
      held_stopped_ = stopped;
      ++serial_interruptions;
      result.status = DeviceWrite::interrupted;
      return result;
    }
  }
  // The bytes wait for the whole patience, on the fake clock, and are dropped.
  clock = std::max(clock, until);
  held_open_ = false;
  result.status = DeviceWrite::timed_out;
  return result;
}

DeviceWrite FakeHost::write_serial_device(const DeviceRequest& request, std::string_view bytes) {
  serial_requests.push_back(request);
  held_open_ = false;
  if (real_serial_devices)
    return dialfrag::write_serial_device(real_write_, serial_setup(request.watch_terminal), request, bytes);
  const std::string& path = request.path;
  DeviceWrite result;
  auto device = devices.find(path);
  if (device == devices.end()) {
    result.status = DeviceWrite::not_opened;
    result.refusal = request.device_expected ? DeviceWrite::went_away : DeviceWrite::missing;
    result.reason = "No such file or directory";
    // Never under /dev, as the real host judges it once the path is resolved.
    if (!request.create || request.device_expected || path.rfind("/dev/", 0) == 0) return result;
    device = devices.emplace(path, FakeDevice{}).first;
    result = DeviceWrite{};
  }
  FakeDevice& found = device->second;
  result.modem_line = found.modem_line;
  result.device = found.modem_line;
  if (request.device_expected && !found.modem_line) {
    result.status = DeviceWrite::not_opened;
    result.refusal = DeviceWrite::went_away;
    return result;
  }
  if (found.fails != DeviceWrite::written) {
    result.status = found.fails;
    result.refusal = found.refusal;
    result.reason = found.reason;
    result.disk_full = found.disk_full;
    return result;
  }
  if (found.held_back) return hold(clock + serial_patience, request.wake, request.watch_terminal, found.modem_line);
  found.bytes.append(bytes);
  return result;
}

DeviceWrite FakeHost::resume_serial_write(bool watch_terminal) {
  if (real_serial_devices) return dialfrag::resume_serial_write(real_write_, -1);
  if (!held_open_) return {};
  Nanos until = held_until_ + (stopped - held_stopped_);
  return hold(until, true, watch_terminal, true);
}

void FakeHost::abandon_serial_write() {
  held_open_ = false;
  dialfrag::abandon_serial_write(real_write_);
}

// Rows count from 1 as on the screen, while cells count from 0. The full width is kept, trailing
// spaces included.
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

namespace dialfrag::test {

// An empty result means either that the status line is hidden or that it is shown blank.
std::string status_text(const Console& console) {
  if (!console.screen.status_shown) return "";
  std::string out;
  for (const Cell& c : console.screen.status) out.push_back(static_cast<char>(c.ch));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace dialfrag::test
