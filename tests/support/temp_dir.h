// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// at the end of the scope; WorkingDir is also the current directory
// meanwhile, for in-process runs that read MODEM.INI from there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dialfrag::test {

// A file's bytes; empty if it is missing.
std::string read_file(const std::string& path);
// Writes the file afresh with the bytes; throws if it cannot.
void write_file(const std::string& path, std::string_view bytes);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;  // the path of a file inside
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;  // empty if missing
  bool exists(std::string_view name) const;
  // The names in the directory, sorted.
  std::vector<std::string> entries() const;
  // A shell script with the body, made executable; returns its path.
  std::string write_script(std::string_view name, std::string_view body) const;

 private:
  std::string path_;
};

class WorkingDir : public TempDir {
 public:
  WorkingDir();
  ~WorkingDir();

 private:
  std::string previous_;
};

}  // namespace dialfrag::test
