#include "core/flavors/flavor_loader.h"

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

}  // namespace tavolen::core::flavors
