/*
 * Copies strings out of JSON arrays. A shared helper swaps anything that is not an array for an
 * empty one, so the loops need no check of their own. Two functions skip unusable items; the third
 * gives up at the first.
 */
#include "core/lists/json_items.h"

#include "base/white_space.h"

namespace tavolen::core::lists {
namespace {

const nlohmann::json& items_of(const nlohmann::json& array) {
  // Static, because the function returns a reference that must outlive the call.
  static const nlohmann::json kNoItems = nlohmann::json::array();
  return array.is_array() ? array : kNoItems;
}

}  // namespace

std::vector<std::string> collect_string_items(const nlohmann::json& array) {
  std::vector<std::string> texts;
  texts.reserve(4);
  for (const nlohmann::json& item : items_of(array)) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::vector<std::string> collect_trimmed_string_items(const nlohmann::json& array) {
  std::vector<std::string> texts;
  texts.reserve(4);
  for (const nlohmann::json& item : items_of(array)) {
    if (!item.is_string()) continue;
    // A view into the item's own string; emplace_back makes the copy that is kept.
    const std::string_view trimmed = base::trim_white_space(item.get_ref<const std::string&>());
    if (!trimmed.empty()) texts.emplace_back(trimmed);
  }
  return texts;
}

// A value that is not an array gives an empty list, not nullopt.
std::optional<std::vector<std::string>> json_array_to_strings(const nlohmann::json& array) {
  std::vector<std::string> texts;
  texts.reserve(items_of(array).size());
  for (const nlohmann::json& item : items_of(array)) {
    if (!item.is_string()) return std::nullopt;
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

}  // namespace tavolen::core::lists
