#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/spaces/spaces_manager.h"

namespace tavolen::core::spaces {

// Bringing the spaces folder and the `spaces` table into the current place
// layout: a space's profile is "space.md", its loose documents live in
// "library/", and its task files in an "Ongoing" project. They run at boot
// before any connection is served, and a vault already in this layout comes
// out of them unchanged.

// The root folder of the space's "Ongoing" project, found or created; none
// when it can be neither. Projects are built on spaces, so the boot hands
// their lookup in.
using OngoingProjectRoot = std::function<std::optional<std::filesystem::path>(std::string_view)>;

// Markers of the one-time steps: a file in the spaces folder, and an
// `app_state` key holding "true". Either one alone marks the step done.
inline constexpr std::string_view kPlaceLayerMarkerFile = ".place-layer-migrated";
inline constexpr std::string_view kPlaceLayerKey = "place_layer_migrated";
inline constexpr std::string_view kLibrarySweepMarkerFile = ".library-sweep-repaired";
inline constexpr std::string_view kLibrarySweepKey = "library_sweep_repaired";

// Re-points stored space paths under `old_prefix` (compared component by
// component) to the same place under `new_prefix`. Stops at the first
// failing update.
std::expected<void, Error> remap_root_prefix(const SpacesManager& spaces,
                                             const std::filesystem::path& old_prefix,
                                             const std::filesystem::path& new_prefix);

// Registers every folder of the spaces folder (not hidden, not "archived")
// as a vault-managed space, gives each space its layout directories, and
// renames a legacy "project.md" to "overview.md" where there is none.
std::expected<void, Error> migrate_layout(const SpacesManager& spaces);

// Whether a one-time step is done: its marker file exists, else its key.
std::expected<bool, Error> migration_done(const SpacesManager& spaces, std::string_view key,
                                          const std::filesystem::path& marker);

// The one-time conversion (profile renamed to "space.md", tasks adopted,
// loose files swept into the library, the default space retitled), and on
// later starts the one-time library repair and the adoption of stray tasks.
std::expected<void, Error> migrate_place_layer(const SpacesManager& spaces,
                                               const OngoingProjectRoot& ongoing);

// Moves the loose entries of a space root (not hidden, not its profile,
// library or projects) into its "library", never over an existing entry.
void sweep_space_into_library(const std::filesystem::path& folder);

// Moves the task files of the space's layout directory into its "Ongoing"
// project, a taken name getting a number.
void adopt_space_tasks(std::string_view slug, const std::filesystem::path& folder,
                       const OngoingProjectRoot& ongoing);

// Whether an entry of `dir` has the extension "md" (false when unreadable).
bool has_markdown_entry(const std::filesystem::path& dir);

// The boot's run of the three, in order, on the vault at `vault_root`; each
// failure is dropped so that the start goes on.
void migrate_spaces_at_boot(const SpacesManager& spaces, const std::filesystem::path& vault_root,
                            const OngoingProjectRoot& ongoing);

}  // namespace tavolen::core::spaces
