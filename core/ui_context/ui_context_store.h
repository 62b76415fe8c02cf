#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/ids.h"

namespace tavolen::core::ui_context {

// The actor every interface report is stored under.
inline constexpr std::string_view kRootActor = protocol::kSupervisorAgentId;

// The interface's latest report of its surfaces (open editors, terminals,
// browser tabs, the edited task goal). Copies share one store; every
// operation holds the store's one mutex throughout and returns copies.
class UiContextStore {
 public:
  UiContextStore() : shared_(std::make_shared<Shared>()) {}

  // Merges a report member by member: null removes a member, any other value
  // replaces it whole; members not named stay. Non-objects are ignored.
  void merge(const nlohmann::json& report) const;

  // The snapshot stored under exactly this actor; an empty object when none.
  nlohmann::json snapshot_for(const protocol::AgentId& actor) const;

  std::optional<std::uint64_t> active_terminal() const;
  std::optional<std::uint64_t> active_browser_tab() const;
  std::optional<std::string> active_editor_path() const;
  // The active tab of a per-agent browser group ("<actor>/browser"); the
  // root agent's groups answer with the visible browser's active tab.
  std::optional<std::uint64_t> active_browser_tab_for(std::string_view group) const;
  std::optional<std::string> task_goal_editing_path() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::map<std::string, nlohmann::json, std::less<>> snapshots;
  };

  std::optional<nlohmann::json> root_member(std::string_view member) const;

  std::shared_ptr<Shared> shared_;
};

// The actor part of a group id: the text before its last "/", or all of it.
std::string_view group_actor(std::string_view group);

// Whether the JSON value is a non-negative integer, and its value.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);

}  // namespace tavolen::core::ui_context
