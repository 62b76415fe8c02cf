#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavolen::core::flavors {

// A flavor that the system installs (or installed in an earlier generation):
// its directory name, frontmatter, system prompt and policy.
struct BuiltinFlavor {
  std::string_view slug;
  std::string_view name;
  std::string_view description;
  std::string_view system_prompt;
  std::vector<std::string_view> preferred_executors;
  // A keyword ("any", "none") or the names of the flavors it may spawn.
  std::variant<std::string_view, std::vector<std::string_view>> can_spawn;

  // The exact text of its "tavolen.yaml": the executors as a block list (the
  // "cli:" ones double-quoted), then `can_spawn` as a keyword or block list.
  std::string policy_text() const;
};

// A built-in of the earlier generation and the current flavor that replaces it.
struct FlavorRename {
  std::string_view from;
  std::string_view to;
};

// The current built-ins, in the order they are seeded and refreshed.
std::span<const BuiltinFlavor> current_builtin_flavors();

// The earlier generation's built-ins, used only to recognise a flavor that
// the user never changed.
std::span<const BuiltinFlavor> legacy_builtin_flavors();

// The earlier built-ins that were renamed, in the order they are migrated.
std::span<const FlavorRename> builtin_flavor_renames();

}  // namespace tavolen::core::flavors
