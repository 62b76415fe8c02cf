/*
 * Decides which files an asset URL may reach. allow_directory stores directories in canonical
 * form, and resolve brings each requested path to the same form before comparing, so links and
 * ".." are gone by then. The mutex guards the list alone; file system calls run outside it.
 */
#include "app/shell/asset_scope.h"

#include <algorithm>

#include "base/ascii.h"

namespace tavolen::app {

namespace fs = std::filesystem;

namespace {

// Whether `path` is `directory` or lies below it (both canonical).
bool is_within(const fs::path& path, const fs::path& directory) {
  // Compares whole path components, not characters: "/v/vault-2" is not within "/v/vault", because
  // "vault-2" differs from "vault".
  const auto [dir_end, unused] =
      std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
  return dir_end == directory.end();
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // Two characters must follow the percent sign: "%4" has size 2, so 0 + 2 >= 2 refuses it.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = base::hex_digit_value(text[i + 1]);
    const int low = base::hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    // Skips the two digits; the loop's own step passes the percent sign.
    i += 2;
  }
  // System calls take C strings, which would end at the NUL and name another file.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

std::expected<void, base::Error> AssetScope::allow_directory(const fs::path& directory) {
  std::error_code error;
  fs::path canonical = fs::canonical(directory, error);
  // Shown by the system's text alone, as the warning has always logged it.
  if (error) return std::unexpected(base::Error::with_text(base::Error::Kind::Io, error.message()));
  std::lock_guard lock(mutex_);
  allowed_.push_back(std::move(canonical));
  return {};
}

std::optional<fs::path> AssetScope::resolve(std::string_view url_path) const {
  while (url_path.starts_with('/')) url_path.remove_prefix(1);
  // Only unescaped slashes were stripped, so "/%2Fa" becomes "%2Fa" and then "/a".
  const auto decoded = percent_decode(url_path);
  if (!decoded || !decoded->starts_with('/')) return std::nullopt;
  std::error_code error;
  fs::path canonical = fs::canonical(*decoded, error);
  if (error || !fs::is_regular_file(canonical, error)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const bool inside = std::ranges::any_of(
      allowed_, [&](const fs::path& directory) { return is_within(canonical, directory); });
  if (!inside) return std::nullopt;
  return canonical;
}

}  // namespace tavolen::app
