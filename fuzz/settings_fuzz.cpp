// MODEM.INI reader on arbitrary file bytes. The fake host serves the bytes
// as MODEM.INI from memory; settings_need_editing and load_settings then read
// it. Each ends with six values (or the marker answer) or with exactly one of
// the reader's errors, and what it returns is what a small model of the field
// rules, written separately below, reads from the same bytes.
//
// Input: the file's bytes as they are, except that FF FF n_lo n_hi, then
// bytes up to the next FF, stands for those bytes repeated n times, so that
// fields of the longest text length and more are in reach of small inputs.
// The file is cut at DIALFRAG_FUZZ_FILE_LIMIT bytes: enough for five fields
// of the longest length, which is past what the text store holds.
#include <cstdint>
#include <string>
#include <vector>

#include "console/lifecycle.h"
#include "console/screen.h"
#include "driver/program.h"
#include "settings/modem_settings.h"
#include "settings/settings_file.h"
#include "support/fake_host.h"
#include "support/fuzz_check.h"
#include "support/program_frame.h"
#include "text/text.h"

namespace dialfrag::fuzz {
namespace {

constexpr std::size_t file_limit = DIALFRAG_FUZZ_FILE_LIMIT;
constexpr int reader_errors[] = {5, 7, 14, 53, 62, 68, 70, 75, 76};

std::string file_bytes(const uint8_t* data, std::size_t size) {
  std::string out;
  std::size_t i = 0;
  while (i < size && out.size() < file_limit) {
    if (data[i] != 0xFF || i + 3 >= size || data[i + 1] != 0xFF) {
      out.push_back(static_cast<char>(data[i++]));
      continue;
    }
    std::size_t count = data[i + 2] | (data[i + 3] << 8);
    std::size_t start = i + 4, end = start;
    while (end < size && data[end] != 0xFF) ++end;
    for (std::size_t n = 0; n < count && out.size() < file_limit && end > start; ++n)
      out.append(reinterpret_cast<const char*>(data + start), end - start);
    i = end + 1;
  }
  if (out.size() > file_limit) out.resize(file_limit);
  return out;
}

// The field rules, one byte at a time over the data before the first 0x1A.
struct Model {
  std::string data;
  std::size_t pos = 0;

  explicit Model(const std::string& file) : data(file.substr(0, file.find('\x1A'))) {}
  bool at_end() const { return pos >= data.size(); }
  char peek() const { return data[pos]; }

  struct Field {
    int error = 0;         // 62 or 5, else 0
    std::size_t text = 0;  // bytes of the field text (what the store holds while it is read)
    std::string value;
    bool quoted = false;  // the value was taken from behind a double quote
  };

  Field read() {
    Field f;
    while (!at_end() && peek() == ' ') ++pos;
    if (at_end()) {
      f.error = 62;
      return f;
    }
    std::string text;
    auto append = [&](char c) {
      if (text.size() + 1 >= max_text_length) return false;
      text.push_back(c);
      return true;
    };
    if (peek() == '"') {
      text.push_back(data[pos++]);
      bool closed = false;
      while (!at_end()) {
        char c = data[pos++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != 0 && !append(c)) {
          f.error = 5;
          f.text = text.size();
          return f;
        }
      }
      if (closed) {
        while (!at_end() && peek() == ' ') ++pos;
        if (!at_end() && peek() == ',') {
          ++pos;
        } else if (!at_end() && peek() == '\r') {
          ++pos;
          if (!at_end() && peek() == '\n') ++pos;
        }
      }
    } else {
      while (!at_end()) {
        char c = data[pos++];
        if (c == ',') break;
        if (c == '\r') {
          if (!at_end() && peek() == '\n') ++pos;
          break;
        }
        if (c == '\n') {
          while (!at_end() && peek() == '\n') ++pos;
          if (!at_end() && peek() == '\r') ++pos;
          continue;
        }
        if (c == 0) continue;
        if (!append(c)) {
          f.error = 5;
          f.text = text.size();
          return f;
        }
      }
    }
    f.text = text.size();
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '"') {
      f.quoted = true;
      std::size_t close = text.find('"', i + 1);
      f.value = text.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    } else {
      std::size_t end = text.size();
      while (end > i && text[end - 1] == ' ') --end;
      f.value = text.substr(i, end - i);
    }
    return f;
  }
};

// What a reader run gave: the exit code of its ending (0 for none) and the values.
struct Outcome {
  int error = 0;
  std::vector<std::string> values;
};

bool is_reader_error(int code) {
  for (int e : reader_errors)
    if (e == code) return true;
  return false;
}

void check_value(const std::string& value, const std::string& what) {
  FUZZ_CHECK(value.size() < max_text_length, what + ": value of " + std::to_string(value.size()) + " bytes");
  FUZZ_CHECK(value.find('\0') == std::string::npos, what + ": value holds a NUL");
  FUZZ_CHECK(value.find('\x1A') == std::string::npos, what + ": value holds 0x1A");
}

}  // namespace
}  // namespace dialfrag::fuzz

using namespace dialfrag;
using namespace dialfrag::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string contents = file_bytes(data, size);

  test::FakeHost fake;
  fake.add_file("MODEM.INI", contents);
  fake.terminal = false;  // no terminal: a report never waits for a key
  fake.stdin_console = false;
  fake.stdout_console = false;
  RunScope scope(fake);
  Console console;
  SettingsFile file;
  start_console(console);
  const std::size_t baseline = text_store_used();
  const std::size_t room = text_store_budget - baseline;

  // The start-up test: the first field, and whether it is a marker.
  Model first(contents);
  Model::Field f1 = first.read();
  const int first_code = test::exit_of(console, file, [&] {
    bool marker = settings_need_editing(file);
    FUZZ_CHECK(f1.error == 0, "settings_need_editing returned, the model ends with error " + std::to_string(f1.error));
    bool want = f1.value.empty() || f1.value == "change" || f1.value == "CHANGE";
    FUZZ_CHECK(marker == want,
               "settings_need_editing says " + std::to_string(marker) + " for first value [" + shown(f1.value) + "]");
    FUZZ_CHECK(settings_file_open(file) == marker, "the file is left open only for a marker");
    FUZZ_CHECK(fake.open_files.size() == (marker ? 1u : 0u), "the host holds the file open only for a marker");
    close_settings_file(file);
  });
  if (first_code != test::step_returned) {
    FUZZ_CHECK(first_code == f1.error, "settings_need_editing ended with " + std::to_string(first_code) +
                                           ", the model with " + std::to_string(f1.error));
    FUZZ_CHECK(!settings_file_open(file), "the file is still open after the ending");
  }
  FUZZ_CHECK(fake.open_files.empty(), "the host's file is still open after settings_need_editing");
  FUZZ_CHECK(text_store_used() == baseline, "text store not back to its start after settings_need_editing");

  // The model's six fields: the values, or the error that ends the read, and
  // how much the store must hold at least (and may hold at most) meanwhile.
  Model model(contents);
  Outcome want;
  std::vector<bool> quoted;
  std::size_t held = 0, least = 0, most = 0;
  for (int i = 0; i < 6; ++i) {
    Model::Field f = model.read();
    least = std::max(least, held + f.text);
    most = std::max(most, held + f.text + f.value.size() + 1);
    if (f.error != 0) {
      want.error = f.error;
      break;
    }
    held += f.value.size();
    want.values.push_back(f.value);
    quoted.push_back(f.quoted);
  }

  Outcome got;
  const int code = test::exit_of(console, file, [&] {
    ModemSettings s = load_settings(file);
    FUZZ_CHECK(!settings_file_open(file), "load_settings left the file open");
    for (const Text* t : {&s.comport, &s.sound_off, &s.init_string, &s.hangup_string, &s.modem_type, &s.baud_rate})
      got.values.emplace_back(t->view());
  });
  if (code != test::step_returned) {
    got.error = code;
    FUZZ_CHECK(got.error != 0, "load_settings ended with exit code 0");
    FUZZ_CHECK(is_reader_error(got.error),
               "load_settings ended with error " + std::to_string(got.error) + ", which the reader does not raise");
    FUZZ_CHECK(!settings_file_open(file), "the file is still open after the ending");
  }
  FUZZ_CHECK(fake.open_files.empty(), "the host's file is still open after load_settings");
  FUZZ_CHECK(text_store_used() == baseline, "text store not back to its start after load_settings");

  for (std::size_t i = 0; i < got.values.size(); ++i) {
    const std::string& v = got.values[i];
    const std::string what = "field " + std::to_string(i + 1);
    check_value(v, what);
    if (i < quoted.size() && !quoted[i] && !v.empty()) {
      FUZZ_CHECK(v.front() != ' ' && v.front() != '\t' && v.front() != '\n',
                 what + ": unquoted value starts with a blank");
      FUZZ_CHECK(v.back() != ' ', what + ": unquoted value ends with a space");
    }
  }

  if (got.error == 14) {
    FUZZ_CHECK(most > room, "Out of string space although the fields need at most " + std::to_string(most) +
                                " bytes of " + std::to_string(room));
    return 0;
  }
  FUZZ_CHECK(least <= room, "the fields need at least " + std::to_string(least) + " bytes of a store of " +
                                std::to_string(room) + ", yet no Out of string space");
  FUZZ_CHECK(got.error == want.error, "load_settings ended with " + std::to_string(got.error) + ", the model with " +
                                          std::to_string(want.error));
  if (got.error == 0) {
    FUZZ_CHECK(got.values.size() == 6, "load_settings gave fewer than six values");
    for (int i = 0; i < 6; ++i)
      FUZZ_CHECK(got.values[i] == want.values[i], "field " + std::to_string(i + 1) + " is [" + shown(got.values[i]) +
                                                      "], the model reads [" + shown(want.values[i]) + "]");
  }
  return 0;
}
