#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tavolen::apply_patch {

// One edit of an update: `old_lines` must be found in the file, in order, and
// are replaced by `new_lines`. Lines carry no terminator; at least one of the
// two lists is non-empty.
struct Hunk {
  std::vector<std::string> old_lines;
  std::vector<std::string> new_lines;

  friend bool operator==(const Hunk&, const Hunk&) = default;
};

// One section of a patch. `path` is the section header's text, trimmed; it is
// neither validated nor resolved here (relative, absolute or empty).
struct FileChange {
  // A whole new file (an existing one is overwritten).
  struct Add {
    std::string path;
    std::string content;
    friend bool operator==(const Add&, const Add&) = default;
  };
  struct Delete {
    std::string path;
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  // Hunks in patch order.
  struct Update {
    std::string path;
    std::vector<Hunk> hunks;
    friend bool operator==(const Update&, const Update&) = default;
  };

  std::variant<Add, Delete, Update> kind;

  const std::string& path() const;

  friend bool operator==(const FileChange&, const FileChange&) = default;
};

// The path of every change, in patch order: what a patch touches, known
// before anything is written.
std::vector<std::string> patch_paths(const std::vector<FileChange>& changes);

}  // namespace tavolen::apply_patch
