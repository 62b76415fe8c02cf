/*
 * Serialises one item's outcome for nlohmann::json, which finds to_json by argument-dependent
 * lookup.
 */
#include "app/import/import_progress.h"

namespace tavolen::app::import {

void to_json(nlohmann::json& json, const ImportProgressItem& item) {
  const auto optional = [](const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
  };
  // The status is derived from the path, so "skipped" and a null path go together.
  json = {{"id", item.id},
          {"sourcePath", item.source_path},
          {"path", optional(item.path)},
          {"status", item.status()},
          {"reason", optional(item.reason)}};
}

}  // namespace tavolen::app::import
