#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/context/contextual_user_fragment.h"

namespace tavolen::core::context {

// An inventory of the vault's memory, workflow and skill files (and of the
// active space's memory folder) within a byte budget. Only directory entries
// are read, never file contents, and symbolic links are never followed.
class FilesystemMemoryFragment final : public ContextualUserFragment {
 public:
  static constexpr std::size_t kDefaultBudget = 32'000;

  FilesystemMemoryFragment(std::filesystem::path root, std::size_t budget = kDefaultBudget)
      : root_(std::move(root)), budget_(budget) {}

  // The fragment with the active space's memory folder and label, replacing
  // any set before.
  FilesystemMemoryFragment with_space_memory(std::filesystem::path dir, std::string label) &&;

  std::string_view marker() const override { return "filesystem_memory"; }
  std::optional<std::string> body() const override;

 private:
  struct SpaceMemory {
    std::filesystem::path dir;
    std::string label;
  };

  std::filesystem::path root_;
  std::optional<SpaceMemory> space_memory_;
  std::size_t budget_;
};

// The memory files directly inside `folder` (regular files only, links not
// followed, known text extensions or none), sorted by name bytes; empty when
// the folder cannot be listed.
std::vector<std::filesystem::path> list_memory_files(const std::filesystem::path& folder);

}  // namespace tavolen::core::context
