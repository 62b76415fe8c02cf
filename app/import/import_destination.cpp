/*
 * Creates the folder for an import once it is known to lie under an allowed root. The path is
 * split into the part that exists and the names that do not; the first is resolved and checked,
 * the others are created one by one, and then the whole path is resolved and checked again.
 * Nothing is created until both the root check and the ".." check have passed.
 */
#include "app/import/import_destination.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/utf8.h"

namespace tavolen::app::import {

namespace fs = std::filesystem;

namespace {

base::Error refused(std::string_view why, const fs::path& destination) {
  return base::Error::with_text(base::Error::Kind::Denied,
                                std::string(why) + base::to_lossy_utf8(destination.native()));
}

bool lies_within(const fs::path& inner, const fs::path& root) {
  // Paths are compared by component, not as text, so /v/ab is not inside /v/a; a root does lie
  // within itself.
  const auto [root_end, inner_end] =
      std::mismatch(root.begin(), root.end(), inner.begin(), inner.end());
  return root_end == root.end();
}

bool inside_any(const fs::path& canonical, const std::vector<fs::path>& roots) {
  // A root that cannot be resolved, for instance a missing one, matches nothing, and an empty list
  // refuses every destination.
  return std::ranges::any_of(roots, [&](const fs::path& root) {
    std::error_code error;
    const fs::path canonical_root = fs::canonical(root, error);
    return !error && lies_within(canonical, canonical_root);
  });
}

}  // namespace

std::expected<fs::path, base::Error> prepare_import_destination(
    const fs::path& destination, const std::vector<fs::path>& allowed_roots) {
  std::error_code error;
  const fs::path absolute = fs::absolute(destination, error);
  if (error) return std::unexpected(base::Error::io(error));

  // Split off the components that do not exist yet.
  fs::path existing = absolute;
  std::vector<fs::path> missing;
  // For /vault/a/b/ with only /vault present, the trailing separator is dropped, b and then a are
  // collected, and the reversal below gives a, b.
  while (!fs::exists(existing, error)) {
    if (!existing.has_relative_path()) break;
    if (existing.filename().empty()) {  // a trailing separator
      existing = existing.parent_path();
      continue;
    }
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
  std::ranges::reverse(missing);
  const fs::path anchor = fs::canonical(existing, error);
  if (error || !inside_any(anchor, allowed_roots)) {
    return std::unexpected(refused("Import destination is outside the vault: ", destination));
  }
  // A ".." in the existing part was already resolved by canonical; one here would step up from the
  // checked folder.
  if (std::ranges::any_of(missing, [](const fs::path& part) { return part == ".."; })) {
    return std::unexpected(refused("Import destination may not climb with \"..\": ", destination));
  }

  fs::path current = anchor;
  for (const auto& part : missing) {
    if (part == ".") continue;
    current /= part;
    if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(base::Error::io(base::IoError::from_errno(errno)));
    }
  }
  // A folder made by someone else meanwhile may be a link: the whole path
  // must still resolve inside.
  const fs::path resolved = fs::canonical(absolute, error);
  if (error) return std::unexpected(base::Error::io(error));
  if (!inside_any(resolved, allowed_roots)) {
    return std::unexpected(refused("Import destination is outside the vault: ", destination));
  }
  return destination;
}

}  // namespace tavolen::app::import
