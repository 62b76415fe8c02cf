// fuzz-library: tavolen_apply_patch
// The patch reader over any text: a refusal says why and is one of the two
// envelope faults; every hunk it reads has lines, and the changes written back
// out as a patch read again to the same changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apply-patch/parse_patch.h"

namespace {

using namespace tavolen::apply_patch;

// A line as the reader splits it back: "\r\n" keeps a line's own final "\r".
void put_line(std::string& out, std::string_view prefix, std::string_view line) {
  out.append(prefix).append(line).append(line.ends_with('\r') ? "\r\n" : "\n");
}

void put_change(std::string& out, const FileChange& change) {
  if (const auto* add = std::get_if<FileChange::Add>(&change.kind)) {
    put_line(out, "*** Add File: ", add->path);
    std::string_view content = add->content;
    while (!content.empty()) {
      const std::size_t end = content.find('\n');
      put_line(out, "+", content.substr(0, end));
      content.remove_prefix(end + 1);
    }
  } else if (const auto* remove = std::get_if<FileChange::Delete>(&change.kind)) {
    put_line(out, "*** Delete File: ", remove->path);
  } else {
    const auto& update = std::get<FileChange::Update>(change.kind);
    put_line(out, "*** Update File: ", update.path);
    for (const Hunk& hunk : update.hunks) {
      out.append("@@\n");
      for (const std::string& line : hunk.old_lines) put_line(out, "-", line);
      for (const std::string& line : hunk.new_lines) put_line(out, "+", line);
    }
  }
}

bool well_formed(const FileChange& change) {
  if (const auto* add = std::get_if<FileChange::Add>(&change.kind)) {
    return add->content.empty() || add->content.ends_with('\n');
  }
  if (const auto* update = std::get_if<FileChange::Update>(&change.kind)) {
    for (const Hunk& hunk : update->hunks) {
      if (hunk.old_lines.empty() && hunk.new_lines.empty()) return false;
      for (const auto* lines : {&hunk.old_lines, &hunk.new_lines}) {
        for (const std::string& line : *lines) {
          if (line.find('\n') != std::string::npos) return false;
        }
      }
    }
  }
  return change.path().find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto changes = parse_patch(text);
  if (!changes) {
    const PatchError::Kind kind = changes.error().kind();
    if (kind != PatchError::Kind::MissingBegin && kind != PatchError::Kind::MissingEnd)
      std::abort();
    if (changes.error().message().empty()) std::abort();
    return 0;
  }
  std::string patch = "*** Begin Patch\n";
  for (const FileChange& change : *changes) {
    if (!well_formed(change)) std::abort();
    put_change(patch, change);
  }
  patch.append("*** End Patch\n");
  auto again = parse_patch(patch);
  if (!again || *again != *changes) std::abort();
  return 0;
}
