#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/flavors/flavor_loader.h"

namespace tavolen::core::flavors {

// The agent roles of the vault's flavors directory: reads, writes, enables
// and disables them, and installs the built-ins. Keeps no cache and no lock:
// every call reads the disk, and every file is replaced whole.
//
// Every slug or name joined onto the directory must be one plain path
// component; any other is refused (invalid params) before a file is touched.
class FlavorsManager {
 public:
  explicit FlavorsManager(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }

  // The flavor of that name, disabled or not; none without a "FLAVOR.md".
  std::expected<std::optional<Flavor>, Error> get(std::string_view name) const;

  // Writes the flavor `slug`: its directory with missing parents, its
  // "FLAVOR.md" (the name and description as YAML frontmatter written by the
  // YAML library, so no value can add a key, above the body) and, when given,
  // the policy text as "tavolen.yaml"; without one an existing policy stays.
  // Each file goes to a temporary file renamed into place.
  std::expected<void, Error> write(std::string_view slug, std::string_view name,
                                   std::string_view description, std::string_view body,
                                   const std::optional<std::string>& policy) const;

  // Removes (enabled) or creates (disabled) the flavor's ".disabled" marker;
  // disabling a flavor that does not exist leaves a directory holding only
  // the marker.
  std::expected<void, Error> set_enabled(std::string_view name, bool enabled) const;

  // Migrates the earlier built-ins, then writes every current built-in whose
  // directory does not exist; stops at the first failed write.
  std::expected<void, Error> seed_defaults() const;

  // Renames the untouched built-ins of the earlier generation and refreshes
  // untouched ones that kept their name; a flavor the user changed is never
  // overwritten, moved or removed. Each failed step is logged as a warning
  // and leaves its flavor as it was.
  void migrate_default_flavors() const;

 private:
  std::filesystem::path dir_;
};

// True when the flavor `name` on disk reads exactly as the earlier
// generation's built-in of that name: same frontmatter, body and policy
// values, however the YAML is laid out.
bool matches_legacy_builtin(const std::filesystem::path& dir, std::string_view name);

}  // namespace tavolen::core::flavors
