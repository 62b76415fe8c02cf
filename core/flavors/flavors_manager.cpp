/*
 * Keeps flavors as folders under one directory and brings the built-in ones up to date. Seeding
 * first migrates: an unchanged earlier built-in is replaced under its new name or rewritten in
 * place. Then each current built-in whose name is still free is written. matches_legacy_builtin
 * decides what counts as unchanged, so a flavor whose parsed content differs is left alone.
 * Migration failures are only logged, while a failed write during seeding is returned.
 */
#include "core/flavors/flavors_manager.h"

#include <algorithm>
#include <system_error>

#include "base/file.h"
#include "base/log.h"
#include "base/try.h"
#include "core/flavors/builtin_flavors.h"
#include "core/vault/path_component.h"
#include "core/yaml/frontmatter_text.h"

namespace tavolen::core::flavors {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDisabledMarker = ".disabled";

// "---\nname: …\ndescription: …\n---\n\n" + body + "\n"; plain values are
// written as they are, so the built-ins keep their exact bytes.
std::string flavor_document(std::string_view name, std::string_view description,
                            std::string_view body) {
  return yaml::document_with_frontmatter(
      yaml::frontmatter_yaml({{"name", name}, {"description", description}}), body);
}

// Whether anything (a dangling link too) has that name.
bool something_at(const fs::path& path) {
  std::error_code error;
  // Reads the status of the link itself, so a link whose target is gone still occupies its name
  // and seeding does not write there.
  return fs::exists(fs::symlink_status(path, error));
}

std::expected<fs::path, Error> flavor_dir(const fs::path& dir, std::string_view name) {
  TRY(vault::check_plain_component("flavor", name));
  return dir / fs::path(std::string(name));
}

std::expected<void, Error> create_dirs(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

std::expected<void, Error> write_builtin(const FlavorsManager& manager,
                                         const BuiltinFlavor& flavor) {
  return manager.write(flavor.slug, flavor.name, flavor.description, flavor.system_prompt,
                       flavor.policy_text());
}

const BuiltinFlavor* current_builtin(std::string_view slug) {
  for (const auto& flavor : current_builtin_flavors()) {
    if (flavor.slug == slug) return &flavor;
  }
  return nullptr;
}

// Whether the flavor's files hold exactly the bytes its refresh would write:
// then refreshing it changes nothing, whatever generation it reads as, and
// the start of the core skips reading its YAML twice over.
bool holds_builtin_bytes(const fs::path& dir, const BuiltinFlavor& flavor) {
  const fs::path folder = dir / flavor.slug;
  const auto document = base::read_file(folder / "FLAVOR.md");
  if (!document ||
      *document != flavor_document(flavor.name, flavor.description, flavor.system_prompt)) {
    return false;
  }
  const auto policy = base::read_file(folder / "tavolen.yaml");
  return policy && *policy == flavor.policy_text();
}

bool has_legacy_builtin(std::string_view slug) {
  return std::ranges::any_of(legacy_builtin_flavors(),
                             [slug](const BuiltinFlavor& legacy) { return legacy.slug == slug; });
}

bool same_flavor(const Flavor& a, const Flavor& b) {
  // Compares parsed values, not bytes, and leaves out the directory name. A policy with other
  // quoting or an added comment still equals the original.
  return a.frontmatter == b.frontmatter && a.body == b.body && a.policy == b.policy;
}

// One pair of the rename table; an error says which step failed.
std::expected<void, Error> rename_builtin(const FlavorsManager& manager,
                                          const FlavorRename& rename) {
  const fs::path old_dir = manager.dir() / rename.from;
  const fs::path new_dir = manager.dir() / rename.to;
  // Anything already under the new name is kept; the built-in is written only when the name is
  // free.
  if (!something_at(new_dir)) {
    if (const auto* replacement = current_builtin(rename.to)) {
      TRY(write_builtin(manager, *replacement));
    }
  }
  // Carries the disabled state over. The second test matters because set_enabled would create a
  // missing folder just to hold the marker.
  if (something_at(old_dir / kDisabledMarker) && something_at(new_dir)) {
    TRY(manager.set_enabled(rename.to, false));
  }
  std::error_code error;
  // Comes last, so a failure in the steps above leaves the old folder in place and a later run can
  // try again.
  fs::remove_all(old_dir, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

}  // namespace

std::expected<std::optional<Flavor>, Error> FlavorsManager::get(std::string_view name) const {
  return load_flavor(dir_, name);
}

std::expected<void, Error> FlavorsManager::write(std::string_view slug, std::string_view name,
                                                 std::string_view description,
                                                 std::string_view body,
                                                 const std::optional<std::string>& policy) const {
  const fs::path folder = TRY(flavor_dir(dir_, slug));
  TRY(create_dirs(folder));
  TRY(base::replace_file(folder / "FLAVOR.md", flavor_document(name, description, body)));
  // Without a policy, a tavolen.yaml already in the folder stays as it is.
  if (policy) TRY(base::replace_file(folder / "tavolen.yaml", *policy));
  return {};
}

std::expected<void, Error> FlavorsManager::set_enabled(std::string_view name, bool enabled) const {
  const fs::path folder = TRY(flavor_dir(dir_, name));
  const fs::path marker = folder / kDisabledMarker;
  if (enabled) {
    std::error_code error;
    // Removing a marker that is not there sets no error, so enabling an enabled flavor succeeds.
    fs::remove(marker, error);
    if (error) return std::unexpected(Error::io(error));
    return {};
  }
  if (something_at(marker)) return {};
  TRY(create_dirs(folder));
  TRY(base::create_file_if_absent(marker, ""));
  return {};
}

void FlavorsManager::migrate_default_flavors() const {
  for (const auto& rename : builtin_flavor_renames()) {
    // The existence test comes first, as the match has to load and parse files. An edited flavor
    // keeps its old name.
    if (!something_at(dir_ / rename.from) || !matches_legacy_builtin(dir_, rename.from)) continue;
    if (auto renamed = rename_builtin(*this, rename); !renamed) {
      base::log().warn("flavor rename migration {} -> {} failed, leaving as-is: {}", rename.from,
                       rename.to, renamed.error().to_string());
    }
  }
  for (const auto& flavor : current_builtin_flavors()) {
    // Only a flavor that kept its name from the earlier generation can be
    // one to refresh; the cheap tests go first.
    if (!has_legacy_builtin(flavor.slug) || !something_at(dir_ / flavor.slug) ||
        holds_builtin_bytes(dir_, flavor) || !matches_legacy_builtin(dir_, flavor.slug)) {
      continue;
    }
    // Only the two documents are rewritten, so a `.disabled` marker in the folder survives the
    // refresh.
    if (auto refreshed = write_builtin(*this, flavor); !refreshed) {
      base::log().warn("flavor refresh migration for {} failed, leaving as-is: {}", flavor.slug,
                       refreshed.error().to_string());
    }
  }
}

std::expected<void, Error> FlavorsManager::seed_defaults() const {
  migrate_default_flavors();
  for (const auto& flavor : current_builtin_flavors()) {
    // Any entry with that name counts, even a folder without FLAVOR.md, so nothing there is
    // overwritten.
    if (something_at(dir_ / flavor.slug)) continue;
    TRY(write_builtin(*this, flavor));
  }
  return {};
}

bool matches_legacy_builtin(const fs::path& dir, std::string_view name) {
  const auto read = load_flavor(dir, name);
  // A flavor that cannot be read or parsed counts as changed, which keeps migration away from it.
  if (!read) return false;
  const auto& on_disk = *read;
  if (!on_disk) return false;
  for (const auto& legacy : legacy_builtin_flavors()) {
    if (legacy.slug != name) continue;
    // The legacy texts go through the same parser as the files on disk, so both sides are
    // normalised alike before they are compared.
    const auto rendered = parse_flavor(
        std::string(name), flavor_document(legacy.name, legacy.description, legacy.system_prompt),
        legacy.policy_text());
    if (rendered && same_flavor(*on_disk, *rendered)) return true;
  }
  return false;
}

}  // namespace tavolen::core::flavors
