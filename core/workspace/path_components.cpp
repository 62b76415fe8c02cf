/*
 * Splits a path into typed components and builds every other path operation on that one split.
 * Prefix test, ordering and equality compare component vectors instead of text, so doubled or
 * trailing separators do not matter. Nothing here touches the file system, and ".." is kept as a
 * component, not resolved.
 */
#include "core/workspace/path_components.h"

#include <algorithm>

namespace tavolen::core::workspace {

std::vector<PathComponent> components_of(const std::filesystem::path& path) {
  using Kind = PathComponent::Kind;
  const std::string_view text = path.native();
  std::vector<PathComponent> components;
  std::size_t position = 0;
  if (text.starts_with('/')) {
    components.push_back({Kind::Root, {}});
    position = 1;
  }
  // `position` equals the size after a trailing separator, which gives an empty name that is
  // skipped. "/a//b/" yields the root, "a" at 1, nothing at 3, "b" at 4 and nothing at 6, then
  // stops at 7.
  while (position <= text.size()) {
    std::size_t end = text.find('/', position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(position, end - position);
    if (name == ".") {
      // Position 0 is reached only at the start of a relative path, so "./a" keeps its dot while
      // "/./a" and "a/./b" lose it.
      if (position == 0) components.push_back({Kind::Current, {}});
    } else if (name == "..") {
      components.push_back({Kind::Parent, {}});
    } else if (!name.empty()) {
      components.push_back({Kind::Normal, name});
    }
    position = end + 1;
  }
  return components;
}

std::filesystem::path path_from(const std::vector<PathComponent>& components) {
  using Kind = PathComponent::Kind;
  std::string text;
  bool need_separator = false;
  for (const PathComponent& component : components) {
    if (component.kind == Kind::Root) {
      // A root discards what was built before it and needs no separator after it, otherwise "/a"
      // would come out as "//a".
      text.assign(1, '/');
      need_separator = false;
      continue;
    }
    if (need_separator) text += '/';
    switch (component.kind) {
      case Kind::Current:
        text += '.';
        break;
      case Kind::Parent:
        text.append(2, '.');
        break;
      default:
        text += component.name;
        break;
    }
    need_separator = true;
  }
  return std::filesystem::path(std::move(text));
}

bool path_lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  const auto path_components = components_of(path);
  const auto root_components = components_of(root);
  // The size check must come first, since std::equal takes no end for the path and would read past
  // it. An empty root has no components, so every path lies under it.
  return root_components.size() <= path_components.size() &&
         std::equal(root_components.begin(), root_components.end(), path_components.begin());
}

bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto left = components_of(a);
  const auto right = components_of(b);
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                      [](const PathComponent& x, const PathComponent& y) {
                                        // Relies on the order in which Kind declares its values:
                                        // Root is lowest, so absolute paths sort before relative
                                        // ones.
                                        if (x.kind != y.kind) return x.kind < y.kind;
                                        return x.name < y.name;
                                      });
}

bool path_components_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components_of(a) == components_of(b);
}

}  // namespace tavolen::core::workspace
