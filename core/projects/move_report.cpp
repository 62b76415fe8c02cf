/*
 * Turns a promotion's outcome into JSON that keeps its keys in the order they are assigned.
 */
#include "core/projects/move_report.h"

namespace tavolen::core::projects {

nlohmann::ordered_json SkippedMove::serialize() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["path"] = path;
  object["reason"] = reason;
  return object;
}

nlohmann::ordered_json MoveReport::serialize() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["moved"] = moved;
  // Created as an array up front, so that no skipped items gives [] and not null.
  nlohmann::ordered_json skipped_items = nlohmann::ordered_json::array();
  for (const SkippedMove& item : skipped) skipped_items.push_back(item.serialize());
  object["skipped"] = std::move(skipped_items);
  return object;
}

}  // namespace tavolen::core::projects
