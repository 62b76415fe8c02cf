#include "core/flavors/flavor_loader.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/try.h"
#include "core/vault/path_component.h"
#include "core/yaml/definition_document.h"

namespace tavolen::core::flavors {

std::expected<Flavor, Error> parse_flavor(std::string name, std::string_view document,
                                          const std::optional<std::string>& sidecar) {
  auto read = TRY((yaml::read_definition_document<FlavorFrontmatter, FlavorPolicy>(
      "FLAVOR.md", document, sidecar, flavor_frontmatter_bound_error)));
  return Flavor{std::move(name), std::move(read.frontmatter), std::move(read.body),
                std::move(read.sidecar)};
}

std::expected<std::optional<Flavor>, Error> load_flavor(const std::filesystem::path& dir,
                                                        std::string_view name) {
  TRY(vault::check_plain_component("flavor", name));
  const auto flavor_dir = dir / std::filesystem::path(std::string(name));
  const auto document_path = flavor_dir / "FLAVOR.md";
  std::error_code error;
  if (!std::filesystem::exists(document_path, error)) {
    if (error) return std::unexpected(Error::io(error));
    return std::nullopt;
  }
  const std::string document = TRY(base::read_file(document_path));
  std::optional<std::string> sidecar;
  if (auto text = base::read_file(flavor_dir / "tavolen.yaml")) sidecar = std::move(*text);
  return std::optional<Flavor>(TRY(parse_flavor(std::string(name), document, sidecar)));
}

std::vector<Flavor> load_all(const std::filesystem::path& dir) {
  std::vector<Flavor> flavors;
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return flavors;
  for (const auto& entry : entries) {
    std::error_code kind_error;
    // A link is not followed: only a real directory of the folder counts.
    if (!entry.is_directory(kind_error) || entry.is_symlink(kind_error)) continue;
    if (std::filesystem::exists(entry.path() / ".disabled", kind_error)) continue;
    auto loaded = load_flavor(dir, entry.path().filename().string());
    if (loaded && *loaded) flavors.push_back(std::move(**loaded));
  }
  std::ranges::sort(flavors, {}, &Flavor::name);
  return flavors;
}

std::optional<Flavor> load_flavor_by_name(const std::filesystem::path& dir, std::string_view name) {
  for (auto& flavor : load_all(dir)) {
    if (flavor.name == name) return std::move(flavor);
  }
  return std::nullopt;
}

}  // namespace tavolen::core::flavors
