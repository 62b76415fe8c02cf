#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/agents/agent_status.h"
#include "core/error.h"
#include "core/storage/db.h"
#include "protocol/agents/agent_visibility.h"
#include "protocol/ids.h"

namespace tavolen::core::agents {

// One persisted agent of the agent tree, in the order of the table's columns.
struct RosterRow {
  protocol::AgentId id;
  std::optional<protocol::AgentId> parent_id;  // absent for roots
  protocol::AgentVisibility visibility = protocol::AgentVisibility::kVisible;
  AgentStatus status = AgentStatus::kRunning;
  std::string label;
  protocol::ThreadId thread_id;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> token_cap;
  std::optional<std::string> flavor;
  std::optional<std::string> current_tool;  // never stored; absent when read back

  friend bool operator==(const RosterRow&, const RosterRow&) = default;
};

// An agent and the status it is to take.
using StatusChange = std::pair<protocol::AgentId, AgentStatus>;

// The statements over `running_agents`, each under the database lock.

// Inserts or replaces the whole row (the current tool is not written).
std::expected<void, Error> upsert_running_agent_row(const storage::Db& db, const RosterRow& row);
std::expected<void, Error> update_running_agent_status(const storage::Db& db,
                                                       const protocol::AgentId& id,
                                                       AgentStatus status);
// Sets the status of each row in one transaction: one commit however many
// rows change (a start-up reload settles every row cut off by the restart).
// A failure rolls the whole batch back.
std::expected<void, Error> update_running_agent_statuses(const storage::Db& db,
                                                         const std::vector<StatusChange>& statuses);
// As update_running_agent_statuses, but only rows still running change: an
// ending written before the registry makes it final never overwrites a
// cancel made meanwhile.
std::expected<void, Error> finish_running_agent_rows(const storage::Db& db,
                                                     const std::vector<StatusChange>& statuses);
// Deletes the rows one id after the other, under one lock and one prepared
// statement; the first failure ends the batch, keeping what was deleted.
std::expected<void, Error> delete_running_agent_row(const storage::Db& db,
                                                    const std::vector<protocol::AgentId>& ids);
// Keeps every unfinished agent and the `keep` newest finished ones (newest
// by creation time, ties by the larger id).
std::expected<void, Error> prune_finished_running_agents(const storage::Db& db, std::int64_t keep);
// Every row, oldest first (creation time, then id).
std::expected<std::vector<RosterRow>, Error> select_running_agent_rows(const storage::Db& db);
// The agent and every stored descendant, oldest first; empty when the agent
// has no row.
std::expected<std::vector<RosterRow>, Error> select_running_agent_subtree_rows(
    const storage::Db& db, const protocol::AgentId& root_id);

}  // namespace tavolen::core::agents
