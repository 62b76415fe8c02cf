/*
 * Lists the names of memory files as prompt text that never grows past a byte budget. body()
 * pushes a header, then the files of the vault's three folders in priority order, then those of
 * the active space, all into one Inventory. Its truncated flag is the shared stop signal: once
 * set, no further folder or line is added. list_memory_files supplies each folder sorted, so the
 * same files give the same text.
 */
#include "core/context/filesystem_memory_fragment.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/truncate_chars.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::context {

namespace {

// The folder order named here must match the loop in body(), which spends the budget in that
// order.
constexpr std::string_view kHeader =
    "User filesystem memory inventory, filled in this priority order: .tavolen/memory/, "
    ".tavolen/workflows/, .tavolen/skills/. Read a listed file with fs_read when its contents "
    "matter.\n";
constexpr std::string_view kSpaceHeader =
    "User filesystem memory inventory, filled in this priority order: .tavolen/memory/, "
    ".tavolen/workflows/, .tavolen/skills/, then the active space's own .tavolen/memory/. Read "
    "or write a listed file at the exact path shown (absolute while a space is active).\n";
// 48 bytes long, with both line breaks; the test for free room at the end of body() depends on
// this length.
constexpr std::string_view kTruncated = "\n[filesystem memory truncated at prompt budget]\n";

constexpr std::array<std::string_view, 9> kExtensions = {
    "md", "markdown", "txt", "json", "jsonl", "yaml", "yml", "conf", "cfg"};

struct Inventory {
  std::string buffer;
  std::size_t budget;
  bool truncated = false;

  bool full() const { return buffer.size() >= budget; }

  // Appends the text when it fits whole; otherwise the longest prefix that
  // ends on a character boundary and fits, and marks the inventory truncated.
  void push(std::string_view text) {
    // Only a later push or a caller with more to add sets the flag, so a buffer filled exactly to
    // the budget is not yet truncated. After a cut a few bytes may be left, so callers check the
    // flag before pushing again.
    if (full()) {
      truncated = true;
      return;
    }
    const std::size_t room = budget - buffer.size();
    if (text.size() <= room) {
      buffer.append(text);
      return;
    }
    buffer.append(base::first_bytes(text, room));
    truncated = true;
  }

  void push_file_lines(const std::filesystem::path& root,
                       const std::vector<std::filesystem::path>& files, bool absolute) {
    for (const auto& file : files) {
      if (truncated) return;
      if (full()) {
        truncated = true;
        return;
      }
      std::filesystem::path shown = file;
      if (!absolute) {
        // The comparison is on the path text alone, without touching the disk. With root /v, the
        // file /v/.tavolen/memory/a.md shows as .tavolen/memory/a.md; a file outside the root
        // would start with ".." and keeps its full path.
        const auto relative = file.lexically_relative(root);
        if (!relative.empty() && *relative.begin() != "..") shown = relative;
      }
      push("- " + base::to_lossy_utf8(shown.native()) + "\n");
    }
  }
};

// Only the part after the last dot counts, and case matters: "a.md" passes, "a.MD" and "a.png" do
// not. A name whose only dot comes first, such as ".notes", has no extension and passes.
bool has_memory_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return true;  // no extension
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!base::is_valid_utf8(extension)) return true;
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

}  // namespace

std::vector<std::filesystem::path> list_memory_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return files;
  for (const auto end = std::filesystem::directory_iterator(); entries != end;
       entries.increment(error)) {
    // A failed step ends the walk, and the files found so far are still returned.
    if (error) break;
    std::error_code status_error;
    // symlink_status looks at the entry itself, so a link to a regular file is reported as a link
    // and skipped.
    const auto status = entries->symlink_status(status_error);
    if (status_error || !std::filesystem::is_regular_file(status)) continue;
    if (!has_memory_extension(entries->path().filename().native())) continue;
    files.push_back(entries->path());
  }
  // Directory order is unspecified, so sorting keeps the text stable and decides which files fit
  // first. By bytes, "Z.md" comes before "a.md".
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  return files;
}

// Callable only on a temporary or a moved fragment, whose contents move into the result.
FilesystemMemoryFragment FilesystemMemoryFragment::with_space_memory(std::filesystem::path dir,
                                                                     std::string label) && {
  space_memory_ = SpaceMemory{std::move(dir), std::move(label)};
  return std::move(*this);
}

std::optional<std::string> FilesystemMemoryFragment::body() const {
  if (budget_ == 0) return std::nullopt;
  // An active space switches the vault's lines to full paths as well. Nothing here makes a path
  // absolute: the lines are so only if root_ and the space's folder are.
  const bool absolute = space_memory_.has_value();
  Inventory inventory{.buffer = {}, .budget = budget_};
  inventory.push(absolute ? kSpaceHeader : kHeader);
  for (const char* folder : {"memory", "workflows", "skills"}) {
    if (inventory.truncated) break;
    if (inventory.full()) {
      inventory.truncated = true;
      break;
    }
    inventory.push_file_lines(root_, list_memory_files(root_ / ".tavolen" / folder), absolute);
  }
  if (space_memory_ && !inventory.truncated && !inventory.full()) {
    const auto files = list_memory_files(space_memory_->dir);
    if (!files.empty()) {
      const std::string header = "\nSpace-local memory for \"" + space_memory_->label +
                                 "\" — folder " + base::to_lossy_utf8(space_memory_->dir.native()) +
                                 ", loaded only while this space is active; write a fact that is "
                                 "only true here into it (by that absolute path):\n";
      const std::string first = "- " + base::to_lossy_utf8(files.front().native()) + "\n";
      // The section goes in only if its header and first file line both fit whole, so a header
      // never stands without a file. An exact fit is accepted.
      if (inventory.buffer.size() + header.size() + first.size() > budget_) {
        inventory.truncated = true;
      } else {
        inventory.push(header);
        if (!inventory.truncated) inventory.push_file_lines(root_, files, true);
      }
    }
  }
  if (base::trim_white_space(inventory.buffer).empty()) return std::nullopt;
  const std::size_t remaining =
      budget_ > inventory.buffer.size() ? budget_ - inventory.buffer.size() : 0;
  // More than 47 free bytes means the 48-byte notice fits whole. A text cut by push leaves less
  // than one character of room, so the notice appears when the space section was left out with
  // enough bytes to spare.
  if (inventory.truncated && remaining > 47) inventory.buffer.append(kTruncated);
  // Trimming removes the last line break. With no files at all the body is still the header, not
  // absent.
  return std::string(base::trim_white_space(inventory.buffer));
}

}  // namespace tavolen::core::context
