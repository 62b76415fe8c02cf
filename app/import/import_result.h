#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tavolen::app::import {

// A file an import wrote: where the copy lives and what it was made from.
struct ImportedItem {
  std::string path;
  std::string source_path;
};

// An input or folder entry an import left out, with the reason.
struct SkippedItem {
  std::string path;
  std::string reason;
};

// What every import command answers.
struct ImportResult {
  std::vector<ImportedItem> imported_items;
  std::vector<SkippedItem> skipped_items;
};

// {"imported": [path...], "importedItems": [{path, sourcePath}...],
//  "skipped": count, "skippedItems": [{path, reason}...]}
void to_json(nlohmann::json& json, const ImportResult& result);

// Appends a skipped item, the path as text (invalid UTF-8 replaced).
void push_skipped(std::vector<SkippedItem>& skipped, const std::filesystem::path& path,
                  std::string_view reason);

// The reasons an entry is skipped.
namespace skip_reason {
inline constexpr std::string_view kCouldNotRead = "could not read";
inline constexpr std::string_view kSymlink = "symlink";
inline constexpr std::string_view kHidden = "hidden or Tavolen-managed";
inline constexpr std::string_view kGenerated = "generated dependency or build directory";
inline constexpr std::string_view kContainsVault = "contains the Tavolen vault";
inline constexpr std::string_view kUnsupportedFolderName = "unsupported folder name";
inline constexpr std::string_view kUnsupportedFileName = "unsupported file name";
inline constexpr std::string_view kAlreadyInVault = "already in vault";
inline constexpr std::string_view kNotRegularFile = "not a regular file";
}  // namespace skip_reason

}  // namespace tavolen::app::import
