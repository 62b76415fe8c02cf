/*
 * Turns a workspace state into an optional write limit and checks planned places against it,
 * stopping at the first one that does not resolve.
 */
#include "core/tools/write_reach.h"

namespace tavolen::core::tools {

WriteReach WriteReach::of(const workspace::WorkspaceState& state) {
  // An unconfined state is dropped here, so `refusal` needs only the empty optional to know that
  // no limit applies.
  if (!state.confined) return unlimited();
  return WriteReach(state);
}

std::optional<std::string> WriteReach::refusal(
    const std::vector<std::filesystem::path>& places) const {
  if (!confined_) return std::nullopt;
  for (const auto& place : places) {
    if (auto resolved = confined_->resolve(place.native()); !resolved) {
      return resolved.error().to_string();
    }
  }
  return std::nullopt;
}

}  // namespace tavolen::core::tools
