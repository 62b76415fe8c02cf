#include "apply-patch/line_split.h"

#include <cstring>

namespace tavolen::apply_patch {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Room for lines of 32 bytes on average, so that most texts are split
  // without the list being moved as it grows.
  lines.reserve(text.size() / 32 + 1);
  const char* cursor = text.data();
  const char* const end = text.data() + text.size();
  while (cursor != end) {
    const auto* newline =
        static_cast<const char*>(std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor)));
    if (newline == nullptr) {
      lines.emplace_back(cursor, static_cast<std::size_t>(end - cursor));
      break;
    }
    const char* line_end = newline;
    if (line_end != cursor && line_end[-1] == '\r') --line_end;
    lines.emplace_back(cursor, static_cast<std::size_t>(line_end - cursor));
    cursor = newline + 1;
  }
  return lines;
}

}  // namespace tavolen::apply_patch
