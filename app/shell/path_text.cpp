/*
 * Compares directory texts without touching the file system, and turns paths into valid UTF-8.
 * Equal texts return early; others are split into components and compared together with whether
 * they start with a slash.
 */
#include "app/shell/path_text.h"

#include <vector>

#include "base/utf8.h"

namespace tavolen::app {

namespace {

// The components that decide equality: whether the path is absolute, then
// every non-empty component other than ".".
std::vector<std::string_view> significant_components(std::string_view text, bool& absolute) {
  // The leading slash is kept apart because splitting drops it: "/a/b" and "a/b" both give "a",
  // "b".
  absolute = text.starts_with('/');
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // With `<=` an empty text or one ending in a slash gets a last, empty component, which is
  // dropped. "/a//b/" yields "", "a", "", "b", "" and keeps "a" and "b".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view component = text.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(component);
    start = end + 1;
  }
  return components;
}

}  // namespace

bool same_path_text(std::string_view a, std::string_view b) {
  if (a == b) return true;
  bool a_absolute = false;
  bool b_absolute = false;
  const auto a_components = significant_components(a, a_absolute);
  const auto b_components = significant_components(b, b_absolute);
  return a_absolute == b_absolute && a_components == b_components;
}

std::string path_text(const std::filesystem::path& path) {
  return base::to_lossy_utf8(path.native());
}

}  // namespace tavolen::app
