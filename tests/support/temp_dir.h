// A temporary working directory for in-process runs: created, entered, and
// left and removed again at the end of the scope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dialfrag::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  // The names in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace dialfrag::test
