/*
 * Finds fixtures under a directory fixed at compile time and turns a read error into a failure of
 * the running test.
 */
#include "testing/fixtures.h"

#include <gtest/gtest.h>

#include "base/file.h"

namespace tavolen::testing {

std::filesystem::path fixture_path(std::string_view relative) {
  // An absolute argument would replace the directory, not extend it.
  return std::filesystem::path(TAVOLEN_FIXTURE_DIR) / relative;
}

std::string read_fixture(std::string_view relative) {
  const std::filesystem::path path = fixture_path(relative);
  auto text = base::read_file(path);
  if (!text) {
    // This failure is not fatal: the caller carries on with an empty string.
    ADD_FAILURE() << "cannot read the fixture " << path << ": " << text.error().to_string();
    return {};
  }
  return std::move(*text);
}

}  // namespace tavolen::testing
