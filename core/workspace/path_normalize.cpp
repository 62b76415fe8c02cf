/*
 * Tidies paths in two ways: by text alone, or by asking the file system for the part that exists
 * and tidying the rest. The second falls back to the first when no ancestor resolves.
 */
#include "core/workspace/path_normalize.h"

#include <string>
#include <vector>

#include "core/workspace/path_components.h"
#include "core/workspace/path_resolve.h"

namespace tavolen::core::workspace {

std::filesystem::path normalize_path(const std::filesystem::path& path) {
  using Kind = PathComponent::Kind;
  std::vector<PathComponent> result;
  for (const PathComponent& component : components_of(path)) {
    switch (component.kind) {
      case Kind::Root:
        result.assign(1, component);
        break;
      case Kind::Current:
        break;
      case Kind::Parent:
        // Neither "." nor ".." is ever stored, so only a root or an empty result stops the
        // removal, and the ".." is then dropped: "a/../.." ends as the empty path.
        if (!result.empty() && result.back().kind == Kind::Normal) result.pop_back();
        break;
      case Kind::Normal:
        result.push_back(component);
        break;
    }
  }
  return path_from(result);
}

std::filesystem::path canonicalize_best_effort(const std::filesystem::path& path) {
  if (auto real = real_path(path)) return *real;
  std::vector<std::string> missing;  // nearest the leaf first
  std::filesystem::path current = path;
  for (;;) {
    auto components = components_of(current);
    if (components.empty() || components.back().kind != PathComponent::Kind::Normal ||
        components.size() == 1) {
      return normalize_path(path);
    }
    // Copies the name, because the components are views into `current`, which is replaced just
    // below.
    missing.emplace_back(components.back().name);
    components.pop_back();
    current = path_from(components);
    if (auto real = real_path(current)) {
      std::filesystem::path result = *real;
      for (auto name = missing.rbegin(); name != missing.rend(); ++name) result /= *name;
      return normalize_path(result);
    }
  }
}

}  // namespace tavolen::core::workspace
