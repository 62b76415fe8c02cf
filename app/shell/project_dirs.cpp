/*
 * Asks the core for spaces and projects and gathers their "path" texts as directories. Both
 * coroutines read the JSON through items_of and text_member, which turn a wrong shape into an
 * empty result instead of an exception, so a malformed item costs only itself.
 */
#include "app/shell/project_dirs.h"

#include <string>

#include "base/log.h"

namespace tavolen::app {

namespace {

// The "items" of a listing's result; empty when the result has none.
std::vector<nlohmann::json> items_of(const nlohmann::json& result) {
  if (!result.is_object()) return {};
  const auto items = result.find("items");
  if (items == result.end() || !items->is_array()) return {};
  // Returns copies, so the items do not depend on the listing they came from.
  return items->get<std::vector<nlohmann::json>>();
}

std::optional<std::string> text_member(const nlohmann::json& item, const char* name) {
  if (!item.is_object()) return std::nullopt;
  const auto member = item.find(name);
  if (member == item.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace

runtime::Awaitable<std::vector<std::filesystem::path>> list_project_dirs(
    client::CoreClient client) {
  std::vector<std::filesystem::path> dirs;
  // The client is a by-value parameter and so lives in the coroutine frame, which keeps it usable
  // after a suspension.
  auto listing_spaces = client.request("spaces/list", nullptr);
  auto spaces = co_await std::move(listing_spaces);
  if (!spaces) {
    base::log().warn("asset scope: spaces/list failed: {}", spaces.error().to_string());
    co_return dirs;
  }
  // The vector returned by items_of lives for the whole loop, across the awaits in its body.
  for (const auto& space : items_of(*spaces)) {
    const auto slug = text_member(space, "slug");
    if (!slug) continue;
    auto listing = client.request("projects/list", nlohmann::json{{"space", *slug}});
    auto projects = co_await std::move(listing);
    if (!projects) {
      base::log().warn("asset scope: projects/list failed: {}", projects.error().to_string());
      // A failed listing loses only this space's projects; the directories found so far are kept.
      continue;
    }
    for (const auto& project : items_of(*projects)) {
      if (auto path = text_member(project, "path")) dirs.emplace_back(std::move(*path));
    }
  }
  co_return dirs;
}

runtime::Awaitable<std::vector<std::filesystem::path>> list_space_dirs(client::CoreClient client) {
  std::vector<std::filesystem::path> dirs;
  auto listing = client.request("spaces/list", nullptr);
  auto spaces = co_await std::move(listing);
  if (!spaces) {
    base::log().warn("import: spaces/list failed: {}", spaces.error().to_string());
    // The caller gets an empty list here, the same as when there are no spaces; only the warning
    // tells the two apart.
    co_return dirs;
  }
  for (const auto& space : items_of(*spaces)) {
    if (auto path = text_member(space, "path")) dirs.emplace_back(std::move(*path));
  }
  co_return dirs;
}

}  // namespace tavolen::app
