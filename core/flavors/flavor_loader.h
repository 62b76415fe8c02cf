#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/flavors/flavor_frontmatter.h"
#include "core/flavors/flavor_policy.h"

namespace tavolen::core::flavors {

// One loaded agent role: its directory name, its frontmatter, the body of
// "FLAVOR.md" (the role's system prompt) and its policy.
struct Flavor {
  std::string name;
  FlavorFrontmatter frontmatter;
  std::string body;
  FlavorPolicy policy;
};

// Reads a flavor from the texts of its documents; the error (internal,
// shown by its text alone) says what failed ("FLAVOR.md is missing YAML frontmatter", "frontmatter:
// ...", "name exceeds 64 chars", "tavolen.yaml: ...").
std::expected<Flavor, Error> parse_flavor(std::string name, std::string_view document,
                                          const std::optional<std::string>& sidecar);

// The flavor `name` of the flavors directory `dir`, or none when its
// "FLAVOR.md" does not exist. A name that is not one plain path component is
// refused (invalid params), an unreadable document is an I/O error and a
// document that does not parse an internal error with the parse message.
// The ".disabled" marker is not looked at.
std::expected<std::optional<Flavor>, Error> load_flavor(const std::filesystem::path& dir,
                                                        std::string_view name);

// What loading a flavors directory found.
struct FlavorListing {
  std::vector<Flavor> flavors;                              // by name, in byte order
  std::vector<std::string> disabled;                        // those holding ".disabled"
  std::vector<std::pair<std::string, std::string>> errors;  // (name, parse message)
};

// Loads every flavor directory of the flavors directory `dir`: one whose
// "FLAVOR.md" can be read is a flavor, listed as disabled (without being
// parsed) while it holds a ".disabled" marker, else loaded or listed with
// its parse error. Entries that are not plain directories (links too) or
// whose names are not UTF-8 are left out. A missing or unreadable directory
// gives an empty listing.
FlavorListing load_all(const std::filesystem::path& dir);

// The flavor of the directory whose name equals `name` byte for byte, among
// those load_all gives; none otherwise. The name never becomes a path.
std::optional<Flavor> load_flavor_by_name(const std::filesystem::path& dir, std::string_view name);

}  // namespace tavolen::core::flavors
