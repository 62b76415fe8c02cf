/*
 * Builds the answer for a file that was not found, adding a listing of the folder it was looked
 * for in. The folder is read through the resolved path but named in the text as the request
 * spelled it. Whenever there is nothing to list, the answer falls back to its plain first part.
 */
#include "core/file_tools/missing_file_hint.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "base/utf8.h"

namespace tavolen::core::file_tools {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kListedEntries = 50;

// The requested text without its last component, as written; "." when
// nothing is left. Trailing separators do not count as a component.
std::string parent_shown(std::string_view requested) {
  std::string_view text = requested;
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  // For "docs//a.md" the last slash leaves "docs/", which is then trimmed to "docs". For "/a.md"
  // nothing is left before the slash, so the parent becomes "/".
  const auto slash = text.rfind('/');
  if (slash == std::string_view::npos || text == "/") return ".";
  std::string_view parent = text.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) parent = "/";
  return base::to_lossy_utf8(parent);
}

// The visible entries of the folder, folders marked, in byte order; none
// when the folder cannot be read.
std::optional<std::vector<std::string>> visible_entries(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // An error partway ends the listing but keeps the names gathered so far.
    if (error) break;
    std::string name = base::to_lossy_utf8(it->path().filename().native());
    if (name.starts_with('.')) continue;
    std::error_code type_error;
    // An entry whose type cannot be found out is still listed, just without the slash.
    if (it->is_directory(type_error) && !type_error) name += '/';
    entries.push_back(std::move(name));
  }
  // The added slash takes part in the order: "a.md" comes before the folder "a/", as '.' is 0x2E
  // and '/' is 0x2F.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

std::string missing_file_hint(std::string_view requested, const fs::path& resolved) {
  std::string short_form = "no such file: " + std::string(requested);
  const fs::path folder = resolved.parent_path();
  // A bare name has an empty parent and a root is its own parent.
  if (folder.empty() || folder == resolved) return short_form;
  const auto entries = visible_entries(folder);
  if (!entries || entries->empty()) return short_form;

  std::string list;
  const std::size_t shown = std::min(entries->size(), kListedEntries);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) list += ", ";
    list += (*entries)[i];
  }
  std::string suffix;
  // With 53 entries, 50 are listed and the suffix is " (+3 more)".
  if (entries->size() > kListedEntries) {
    suffix = " (+" + std::to_string(entries->size() - kListedEntries) + " more)";
  }
  return short_form + "; related entries in " + parent_shown(requested) + "/: " + list + suffix;
}

}  // namespace tavolen::core::file_tools
