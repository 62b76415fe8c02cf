/*
 * Merges interface reports into a JSON snapshot kept under the root actor, and answers which
 * surface is active from it. The getters for single surfaces go through root_member, which copies
 * one member out under the lock, so the parsing that follows works on a private copy. Missing or
 * mistyped data gives an empty result instead of an exception, because types are checked before
 * values are read.
 */
#include "core/ui_context/ui_context_store.h"

namespace tavolen::core::ui_context {

namespace {

// The first element of the array that is an object marked active.
const nlohmann::json* first_active(const nlohmann::json& list) {
  // The result points into `list`, so the caller must keep that JSON alive while using it.
  if (!list.is_array()) return nullptr;
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    const auto active = element.find("active");
    // The type test must come before get<bool>(), which throws on other types; "active": 1
    // therefore does not count as active.
    if (active != element.end() && active->is_boolean() && active->get<bool>()) return &element;
  }
  return nullptr;
}

// Only the first active element is asked for its id. If that id is missing or unusable the answer
// is empty, even when a later active element has a good one.
std::optional<std::uint64_t> active_id(const std::optional<nlohmann::json>& list) {
  if (!list) return std::nullopt;
  const auto* element = first_active(*list);
  if (!element) return std::nullopt;
  const auto id = element->find("id");
  return id == element->end() ? std::nullopt : non_negative_integer(*id);
}

}  // namespace

std::string_view group_actor(std::string_view group) {
  // Searching from the end keeps any earlier slash in the actor: "a/b/browser" gives "a/b". The
  // returned view shares the storage of `group`.
  const auto slash = group.rfind('/');
  return slash == std::string_view::npos ? group : group.substr(0, slash);
}

std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  // nlohmann keeps signed and unsigned integers as separate kinds, so both are handled. A negative
  // number or a fraction such as 2.5 falls through to the empty result.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

void UiContextStore::merge(const nlohmann::json& report) const {
  if (!report.is_object()) return;
  // Held for the whole loop, so a reader cannot see a report half merged.
  std::lock_guard hold(shared_->mutex);
  auto& snapshot = shared_->snapshots[std::string(kRootActor)];
  // A new map entry starts as JSON null, and erasing a key from null throws. Making it an object
  // first lets even a first report consisting of {"x": null} pass.
  if (!snapshot.is_object()) snapshot = nlohmann::json::object();
  for (const auto& [member, value] : report.items()) {
    if (value.is_null()) {
      snapshot.erase(member);
    } else {
      snapshot[member] = value;
    }
  }
}

nlohmann::json UiContextStore::snapshot_for(const protocol::AgentId& actor) const {
  std::lock_guard hold(shared_->mutex);
  const auto found = shared_->snapshots.find(actor.str());
  return found == shared_->snapshots.end() ? nlohmann::json::object() : found->second;
}

std::optional<nlohmann::json> UiContextStore::root_member(std::string_view member) const {
  std::lock_guard hold(shared_->mutex);
  const auto found = shared_->snapshots.find(kRootActor);
  if (found == shared_->snapshots.end()) return std::nullopt;
  const auto value = found->second.find(std::string(member));
  if (value == found->second.end()) return std::nullopt;
  // The copy is made before the lock is released; a reference would be open to change by the next
  // merge.
  return *value;
}

std::optional<std::uint64_t> UiContextStore::active_terminal() const {
  return active_id(root_member("terminals"));
}

std::optional<std::uint64_t> UiContextStore::active_browser_tab() const {
  return active_id(root_member("browserTabs"));
}

std::optional<std::string> UiContextStore::active_editor_path() const {
  const auto editors = root_member("editors");
  if (!editors) return std::nullopt;
  const auto* element = first_active(*editors);
  if (!element) return std::nullopt;
  const auto path = element->find("path");
  if (path == element->end() || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

std::optional<std::uint64_t> UiContextStore::active_browser_tab_for(std::string_view group) const {
  // Groups of the root agent use the visible browser's tab and never consult "activeByGroup". For
  // other actors the whole group id is the key, such as "agent:7/browser", not just the actor
  // part.
  if (protocol::AgentId(group_actor(group)).is_supervisor_or_chat_root()) {
    return active_browser_tab();
  }
  const auto by_group = root_member("activeByGroup");
  if (!by_group || !by_group->is_object()) return std::nullopt;
  const auto tab = by_group->find(std::string(group));
  return tab == by_group->end() ? std::nullopt : non_negative_integer(*tab);
}

std::optional<std::string> UiContextStore::task_goal_editing_path() const {
  const auto editing = root_member("taskGoalEditing");
  if (!editing || !editing->is_object()) return std::nullopt;
  const auto path = editing->find("path");
  if (path == editing->end() || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

}  // namespace tavolen::core::ui_context
