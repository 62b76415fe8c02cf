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
  std::error_code error;
  fs::remove_all(path_, error);
  if (error) ADD_FAILURE() << "removing " << path_ << " failed: " << error.message();
}

}  // namespace tavolen::testing
