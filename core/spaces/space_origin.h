#pragma once

#include <optional>
#include <string_view>

namespace tavolen::core::spaces {

// How a space came to be, stored as text in the `origin` column.
enum class SpaceOrigin {
  VaultManaged,     // "vault_managed": a folder the system made under the spaces root
  ExternalCreated,  // "external_created": a folder made (or found empty) where the caller chose
  ImportedInPlace,  // "imported_in_place": the user's existing folder, registered where it lies
};

std::string_view to_text(SpaceOrigin origin);

// "imported_in_place" and "external_created" (exact texts) give those
// origins; any other text, or none, gives vault-managed.
SpaceOrigin origin_from_text(std::optional<std::string_view> text);

}  // namespace tavolen::core::spaces
