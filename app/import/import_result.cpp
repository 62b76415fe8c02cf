/*
 * Turns an import's outcome into JSON and records skipped entries for it. push_skipped fills the
 * list during an import; to_json later reads it.
 */
#include "app/import/import_result.h"

#include "base/utf8.h"

namespace tavolen::app::import {

void to_json(nlohmann::json& json, const ImportResult& result) {
  nlohmann::json imported = nlohmann::json::array();
  nlohmann::json imported_items = nlohmann::json::array();
  // One pass fills both arrays, so "imported" and "importedItems" have the same length and order.
  for (const auto& item : result.imported_items) {
    imported.push_back(item.path);
    imported_items.push_back({{"path", item.path}, {"sourcePath", item.source_path}});
  }
  nlohmann::json skipped_items = nlohmann::json::array();
  for (const auto& item : result.skipped_items) {
    skipped_items.push_back({{"path", item.path}, {"reason", item.reason}});
  }
  // The count comes from the list itself, so "skipped" agrees with the length of "skippedItems".
  json = {{"imported", std::move(imported)},
          {"importedItems", std::move(imported_items)},
          {"skipped", result.skipped_items.size()},
          {"skippedItems", std::move(skipped_items)}};
}

void push_skipped(std::vector<SkippedItem>& skipped, const std::filesystem::path& path,
                  std::string_view reason) {
  skipped.push_back({base::to_lossy_utf8(path.native()), std::string(reason)});
}

}  // namespace tavolen::app::import
