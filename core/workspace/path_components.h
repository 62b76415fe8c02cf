#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace tavolen::core::workspace {

// One component of a path, as the path functions of this module see it:
// repeated separators and a trailing separator make no component, and "." is
// kept only where it begins a relative path.
struct PathComponent {
  enum class Kind { Root, Current, Parent, Normal };
  Kind kind;
  std::string_view name;  // the bytes of a Normal component

  friend bool operator==(const PathComponent&, const PathComponent&) = default;
};

// The components of the path; the views point into `path`, which must outlive them.
std::vector<PathComponent> components_of(const std::filesystem::path& path);

// Rebuilds a path from components.
std::filesystem::path path_from(const std::vector<PathComponent>& components);

// True when the components of `root` are a leading run of those of `path`
// (so /a/bc is not under /a/b, and every path is under itself).
bool path_lies_under(const std::filesystem::path& path, const std::filesystem::path& root);

// Component-wise order: the root before any name, names by their bytes, a
// path before every longer path it begins.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);

// Component-wise equality: "/a//b/" equals "/a/b".
bool path_components_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tavolen::core::workspace
