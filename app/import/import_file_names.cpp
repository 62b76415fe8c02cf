/*
 * Turns names from outside into names for a single file. safe_import_file_name takes the last path
 * component, replaces separators and NUL, trims, and then shortens; an empty answer means that no
 * usable name is left, and callers must check for it.
 */
#include "app/import/import_file_names.h"

#include <algorithm>
#include <cctype>

#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::app::import {

namespace {

// The last component that is neither empty nor ".", or none.
std::string_view last_component(std::string_view name) {
  std::string_view last;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view component = name.substr(start, slash - start);
    // Empty and "." components leave the earlier find in place, so a/b/./ gives b, while ".." does
    // replace it.
    if (!component.empty() && component != ".") last = component;
    start = slash + 1;
  }
  return last;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::ranges::equal(text.substr(text.size() - suffix.size()), suffix, [](char a, char b) {
    // tolower is undefined for negative values, which a plain char can have for non-ASCII bytes.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

std::string limit_name_length(std::string_view text) {
  std::size_t offset = 0;
  for (std::size_t characters = 0; offset < text.size(); ++characters) {
    // The limit counts decoded characters, not bytes, so the cut falls between characters.
    if (characters == kNameLengthLimit) {
      return std::string(base::trim_trailing_white_space(text.substr(0, offset)));
    }
    offset += base::utf8_decode_at(text, offset).length;
  }
  return std::string(text);
}

std::string ensure_extension(std::string name, std::string_view extension) {
  if (!ends_with_ignoring_case(name, extension)) name += extension;
  return name;
}

std::string safe_import_file_name(std::string_view name) {
  const std::string_view component = last_component(name);
  if (component.empty() || component == "..") return {};
  std::string replaced(component);
  for (char& c : replaced) {
    if (c == ':' || c == '\\' || c == '\0') c = '_';
  }
  const std::string trimmed(base::trim_white_space(replaced));
  // A leading dot would make a hidden file, so .env is refused, not renamed.
  if (trimmed.empty() || trimmed.front() == '.') return {};
  const auto dot = trimmed.rfind('.');
  if (dot == std::string::npos || dot == 0) return limit_name_length(trimmed);
  // Only the part before the last dot is limited, so the extension survives whole and the result
  // can exceed the limit by its length. For a.tar.gz that part is a.tar.
  return limit_name_length(std::string_view(trimmed).substr(0, dot)) + trimmed.substr(dot);
}

}  // namespace tavolen::app::import
