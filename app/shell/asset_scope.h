#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolen::app {

// The directories whose files the page may load through "asset:" URLs
// (images, media, documents of the vault). A request names an absolute
// path; it is served only when, with every symbolic link resolved, the file
// lies inside one of the allowed directories. Safe from any thread.
class AssetScope {
 public:
  // Allows the directory and everything below it; fails when the directory
  // cannot be resolved.
  std::expected<void, base::Error> allow_directory(const std::filesystem::path& directory);

  // The file that an asset URL's path names ("/" followed by the
  // percent-encoded absolute path), or none when it is outside the scope,
  // missing or not a regular file.
  std::optional<std::filesystem::path> resolve(std::string_view url_path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> allowed_;  // canonical
};

// "%2F"-style escapes decoded; none when an escape is malformed or the
// result holds a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace tavolen::app
