#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/server/component.h"
#include "core/spaces/spaces_manager.h"

namespace tavolen::core::files {

// The path guard of the file methods: what a requested path may reach is
// the vault and the folders of the spaces.
struct PathGuard {
  std::optional<std::filesystem::path> vault_root{};
  std::shared_ptr<spaces::SpacesManager> spaces{};

  // The absolute, lexically normalised path for a requested text, confined
  // to the vault root and the folders of the spaces; -32602 with the
  // refusal's text otherwise ("no workspace configured" without a vault
  // root).
  server::Component<std::filesystem::path> resolve(std::string_view path) const;
};

}  // namespace tavolen::core::files
