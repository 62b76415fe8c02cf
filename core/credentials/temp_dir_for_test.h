/*
 * Gives tests a scratch directory that goes away with its object, and helpers that read and write
 * whole files in binary mode, so bytes are kept as they are.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tavolen::core::credentials {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavolen-cred-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer it is given and makes the directory, which is why
    // the pattern is a mutable string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code, remove_all reports file system errors without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other object is still
  // in use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tavolen::core::credentials
