/*
 * Ties a scratch directory to an object's lifetime and reads, writes and lists files in it. The
 * constructor stores the path that mkdtemp chose, and file() builds the other paths from it.
 * WorkingDir also moves the current directory, which the whole process shares, so nested ones must
 * end in reverse order.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace dialfrag::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dialfrag-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  path_ = pattern;
}

// Tests take permissions away from the directory; they are given back first.
TempDir::~TempDir() {
  // The error_code overloads report failure without throwing, as a destructor must not.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  // With a missing file this inserts nothing, so the result is empty.
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void TempDir::write(std::string_view name, std::string_view bytes) const { write_file(file(name), bytes); }

std::string TempDir::read(std::string_view name) const { return read_file(file(name)); }

bool TempDir::exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string TempDir::write_script(std::string_view name, std::string_view body) const {
  write(name, "#!/bin/sh\n" + std::string(body));
  if (::chmod(file(name).c_str(), 0755) != 0) fail("chmod " + file(name));
  return file(name);
}

// The base has made the directory by now, and previous_ is taken before chdir changes it.
WorkingDir::WorkingDir() : previous_(std::filesystem::current_path().string()) {
  if (::chdir(path().c_str()) != 0) fail("chdir " + path());
}

// Runs before ~TempDir, so the process has left the directory when it is removed.
WorkingDir::~WorkingDir() { (void)!::chdir(previous_.c_str()); }

}  // namespace dialfrag::test
