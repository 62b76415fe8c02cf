/*
 * Turns a space's origin into its stored text and back, so that each of the three origins survives
 * the round trip.
 */
#include "core/spaces/space_origin.h"

namespace tavolen::core::spaces {

std::string_view to_text(SpaceOrigin origin) {
  switch (origin) {
    case SpaceOrigin::ExternalCreated:
      return "external_created";
    case SpaceOrigin::ImportedInPlace:
      return "imported_in_place";
    case SpaceOrigin::VaultManaged:
      break;
  }
  return "vault_managed";
}

SpaceOrigin origin_from_text(std::optional<std::string_view> text) {
  // An empty optional equals no text, so it falls through to the last return.
  if (text == "imported_in_place") return SpaceOrigin::ImportedInPlace;
  if (text == "external_created") return SpaceOrigin::ExternalCreated;
  return SpaceOrigin::VaultManaged;
}

}  // namespace tavolen::core::spaces
