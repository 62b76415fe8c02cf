#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tavolen::testing {

namespace fs = std::filesystem;

namespace {

// FAIL() returns from the function it stands in, which a constructor cannot do.
void fail_to_make(const std::string& what, const std::error_code& error) {
  FAIL() << "cannot make a scratch directory: " << what << ": " << error.message();
}

}  // namespace

TempDir::TempDir() {
  std::error_code error;
  const fs::path parent = fs::temp_directory_path(error);
  if (error) {
    fail_to_make("no temporary directory", error);
    return;
  }
  std::string pattern = (parent / "tavolen-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail_to_make("mkdtemp(" + pattern + ")", std::error_code(errno, std::generic_category()));
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // A child process that is still ending (a browser's helpers clearing their
  // profile) may remove or add an entry while the tree is walked: the walk
  // then fails on a name that vanished, or on a folder that is not empty
  // any more, and is made again.
  constexpr int kWalks = 50;
  std::error_code error;
  for (int walk = 0; walk < kWalks; ++walk) {
    error.clear();
    fs::remove_all(path_, error);
    if (error != std::errc::no_such_file_or_directory && error != std::errc::directory_not_empty) {
      break;
    }
  }
  if (error) ADD_FAILURE() << "removing " << path_ << " failed: " << error.message();
}

}  // namespace tavolen::testing
