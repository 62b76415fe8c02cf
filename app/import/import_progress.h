#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavolen::app::import {

// What an import tells the page about one item as soon as it is done: the
// payload of "onboarding_google_import_progress" and
// "onboarding_notion_import_progress".
struct ImportProgressItem {
  std::string id;
  std::string source_path;
  std::optional<std::string> path;    // none when skipped
  std::optional<std::string> reason;  // a skip's reason, or a written page's note

  // "imported" when a file was written, else "skipped".
  std::string status() const { return path ? "imported" : "skipped"; }
};

// {"id", "sourcePath", "path", "status", "reason"}, absent values as null.
void to_json(nlohmann::json& json, const ImportProgressItem& item);

}  // namespace tavolen::app::import
