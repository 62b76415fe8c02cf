#pragma once

#include <filesystem>

namespace tavolen::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. When the directory cannot be made
// the running test fails (a fixture holding one does not run its body) and
// path() is empty.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavolen::testing
