#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/memory/memory_store.h"

namespace tavolen::core::memory {

// Makes the Markdown notes of a memory folder semantic memories, one row per
// file path: a known path updates its row's text, a new one adds a row.
class SurfacingManager {
 public:
  explicit SurfacingManager(const SqliteMemoryStore& store) : store_(store) {}

  // Indexes the ".md" files directly inside `folder` (unreadable, empty or
  // non-UTF-8 files are skipped; an unlistable folder counts as empty) and
  // returns how many were indexed. A store error ends the run.
  std::expected<std::int64_t, Error> reindex_dir(const std::filesystem::path& folder,
                                                 const std::optional<std::string>& slug) const;

 private:
  const SqliteMemoryStore& store_;
};

}  // namespace tavolen::core::memory
