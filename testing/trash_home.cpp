/*
 * Gives the test process a private Trash and finds files in it. trash_home() makes the directory
 * and sets the environment once; trashed_from() then reads the info files there, decodes their
 * recorded paths and maps the newest match to its stored file.
 */
#include "testing/trash_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace tavolen::testing {

namespace fs = std::filesystem;

namespace {

fs::path make_trash_home() {
  std::error_code error;
  const fs::path parent = fs::temp_directory_path(error);
  std::string pattern = (parent / "tavolen-trash-home-XXXXXX").string();
  // Testing the error first keeps mkdtemp from running on a pattern that has no parent folder. On
  // failure the environment stays unchanged.
  if (error || ::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a data home for the Trash: " << pattern;
    return {};
  }
  ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  ::setenv("GIO_USE_VFS", "local", 1);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(trash_home(), ignored);
  });
  return pattern;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The "Path=" value of a trash info file is percent-encoded.
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex sequence is kept as it stands. "%20" becomes 2 * 16 + 0 = 32, a
    // space, while "%4" at the end stays "%4".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> original_path_of(const fs::path& info_file) {
  std::ifstream in(info_file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Path=")) return percent_decoded(line.substr(5));
  }
  return std::nullopt;
}

}  // namespace

const fs::path& trash_home() {
  static const fs::path home = make_trash_home();
  return home;
}

std::optional<fs::path> trashed_from(const fs::path& original) {
  const fs::path trash = trash_home() / "Trash";
  std::error_code error;
  // The file has usually left its old place, so this form is used: it resolves the part of the
  // path that exists and keeps the rest.
  fs::path wanted = fs::weakly_canonical(original, error);
  if (error) wanted = original;
  std::optional<fs::path> found;
  fs::file_time_type newest{};
  // A Trash with no info folder yet sets the error and yields an empty range, so the result is
  // none.
  for (const auto& entry : fs::directory_iterator(trash / "info", error)) {
    if (entry.path().extension() != ".trashinfo") continue;
    const auto path = original_path_of(entry.path());
    if (!path || fs::path(*path) != wanted) continue;
    const auto stamp = entry.last_write_time(error);
    // The first match is taken without comparing, because real stamps may lie before the clock's
    // epoch that newest starts from.
    if (!found || stamp >= newest) {
      newest = stamp;
      // stem() drops just the last extension: "a.txt.trashinfo" names the stored file "a.txt".
      found = trash / "files" / entry.path().stem();
    }
  }
  return found;
}

}  // namespace tavolen::testing
