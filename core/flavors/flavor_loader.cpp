/*
 * Builds flavors from a folder's FLAVOR.md and its optional tavolen.yaml. Both ways of reading
 * from disk end in parse_flavor, which decides whether the texts form a flavor. They differ in
 * what a parse failure does: load_flavor returns it, while load_all records it and goes on with
 * the next folder. Lookup by name filters a complete load_all, so each call reads the whole
 * directory.
 */
#include "core/flavors/flavor_loader.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/try.h"
#include "base/utf8.h"
#include "core/vault/path_component.h"
#include "core/yaml/definition_document.h"

namespace tavolen::core::flavors {

std::expected<Flavor, Error> parse_flavor(std::string name, std::string_view document,
                                          const std::optional<std::string>& sidecar) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  auto read = TRY((yaml::read_definition_document<FlavorFrontmatter, FlavorPolicy>(
      "FLAVOR.md", document, sidecar, flavor_frontmatter_bound_error)));
  return Flavor{std::move(name), std::move(read.frontmatter), std::move(read.body),
                std::move(read.sidecar)};
}

std::expected<std::optional<Flavor>, Error> load_flavor(const std::filesystem::path& dir,
                                                        std::string_view name) {
  // Comes before the join, as a name such as `..` would lead out of `dir`.
  TRY(vault::check_plain_component("flavor", name));
  const auto flavor_dir = dir / std::filesystem::path(std::string(name));
  const auto document_path = flavor_dir / "FLAVOR.md";
  std::error_code error;
  if (!std::filesystem::exists(document_path, error)) {
    // A file that is merely absent sets no error code, so this return is for paths whose state
    // could not be determined.
    if (error) return std::unexpected(Error::io(error));
    return std::nullopt;
  }
  const std::string document = TRY(base::read_file(document_path));
  std::optional<std::string> sidecar;
  if (auto text = base::read_file(flavor_dir / "tavolen.yaml")) sidecar = std::move(*text);
  return std::optional<Flavor>(TRY(parse_flavor(std::string(name), document, sidecar)));
}

FlavorListing load_all(const std::filesystem::path& dir) {
  FlavorListing listing;
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return listing;
  for (const auto& entry : entries) {
    std::error_code kind_error;
    // A link is not followed: only a real directory of the folder counts.
    if (!entry.is_directory(kind_error) || entry.is_symlink(kind_error)) continue;
    const std::string name = entry.path().filename().string();
    if (!base::is_valid_utf8(name)) continue;
    auto document = base::read_file(entry.path() / "FLAVOR.md");
    if (!document) continue;
    // The marker is tested without following links, so a dangling link disables too. The test
    // comes after the read: a folder holding only a marker is not listed.
    if (std::filesystem::exists(
            std::filesystem::symlink_status(entry.path() / ".disabled", kind_error))) {
      listing.disabled.push_back(name);
      continue;
    }
    std::optional<std::string> sidecar;
    if (auto text = base::read_file(entry.path() / "tavolen.yaml")) sidecar = std::move(*text);
    if (auto flavor = parse_flavor(name, *document, sidecar)) {
      listing.flavors.push_back(std::move(*flavor));
    } else {
      listing.errors.emplace_back(name, flavor.error().to_string());
    }
  }
  // Directory iteration has no specified order; only the flavors are sorted, not the other two
  // lists.
  std::ranges::sort(listing.flavors, {}, &Flavor::name);
  return listing;
}

std::optional<Flavor> load_flavor_by_name(const std::filesystem::path& dir, std::string_view name) {
  for (auto& flavor : load_all(dir).flavors) {
    if (flavor.name == name) return std::move(flavor);
  }
  return std::nullopt;
}

}  // namespace tavolen::core::flavors
