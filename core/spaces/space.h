#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/spaces/space_meta.h"
#include "core/spaces/space_origin.h"

namespace tavolen::core::spaces {

// A loaded space: its profile's fields, its body and the row's last activation.
struct Space {
  std::optional<std::int64_t> last_active_at;
  std::string slug;
  std::string name;
  std::optional<std::string> goal;
  SpaceStatus status = SpaceStatus::Active;  // what the profile says, not the row
  std::optional<std::string> icon;
  std::optional<std::string> theme;
  std::optional<std::vector<std::string>> flavors;
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::string body;

  friend bool operator==(const Space&, const Space&) = default;
};

// One entry of the space listing.
struct SpaceSummary {
  std::string slug;
  std::string name;            // the slug when the space does not load
  std::filesystem::path path;  // the root folder
  SpaceOrigin origin = SpaceOrigin::VaultManaged;
  bool archived = false;  // the row's status is exactly "archived"
  bool active = false;
  bool root_exists = false;
  std::optional<std::string> icon;
  std::optional<std::string> theme;
  std::optional<std::vector<std::string>> flavors;
  std::optional<std::string> goal;

  friend bool operator==(const SpaceSummary&, const SpaceSummary&) = default;
};

}  // namespace tavolen::core::spaces
