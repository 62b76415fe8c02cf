/*
 * Brings the Markdown notes of a folder into the semantic memories. Each entry is filtered by name
 * and kind, read, checked and trimmed, and its path then decides between updating a row and adding
 * one. Trouble with a file skips that file, while a store error leaves through TRY with the
 * earlier files already handled. Rows of files that have gone are not touched.
 */
#include "core/memory/surfacing_manager.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/try.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::memory {

namespace {

// The extension is the text after the last dot, unless that dot starts the name.
bool has_md_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  // The comparison is case-sensitive, so "shout.MD" is not taken.
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "md";
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(bytes).str();
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

std::expected<std::int64_t, Error> SurfacingManager::reindex_dir(
    const std::filesystem::path& folder, const std::optional<std::string>& slug) const {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  std::int64_t indexed = 0;
  for (const auto end = std::filesystem::directory_iterator(); entries != end;
       entries.increment(error)) {
    if (error) break;
    const auto path = entries->path();
    if (!has_md_extension(path.filename().native())) continue;
    std::error_code kind_error;
    if (std::filesystem::is_directory(path, kind_error)) continue;
    const auto text = read_text(path);
    if (!text) continue;
    const std::string trimmed(base::trim_white_space(*text));
    if (trimmed.empty()) continue;
    // The key is built from `folder` as given, so the same folder spelled differently yields
    // different keys.
    const std::string key = base::to_lossy_utf8(path.native());
    if (const auto id = TRY(store_.id_for_surfaced_path(key))) {
      // Only the text is passed on: a known note keeps its project even when `slug` has changed.
      TRY(store_.update_semantic(*id, SemanticMemoryUpdate{trimmed, std::nullopt, std::nullopt}));
    } else {
      auto note = SemanticMemory::new_text("note", trimmed, "file");
      note.confidence = 1.0;
      note.project_slug = slug;
      const std::int64_t new_id = TRY(store_.write_semantic(std::move(note)));
      // The path needs the new row's id, so it is a second write. The next run finds the row by
      // it.
      TRY(store_.set_surfaced_path(new_id, key));
    }
    ++indexed;
  }
  return indexed;
}

}  // namespace tavolen::core::memory
