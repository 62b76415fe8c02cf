#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acp/task_card.h"
#include "acp/task_state.h"
#include "core/agents/roster_statements.h"
#include "core/storage/db.h"

namespace tavolen::core::agents {

// One line of an agent's mailbox status history, for RosterStore::record_statuses.
struct StatusRecord {
  protocol::ThreadId task_key;
  protocol::AgentId owner;
  AgentStatus status;
  std::string_view note;
};

// Keeps the agent tree across restarts (the `running_agents` rows) and
// writes each agent's task mailbox ("status.md", "result.md",
// "task_card.json" in the directory named by its thread id). Every operation
// is best effort: a failure becomes a diagnostic warning and never reaches
// the caller, so persistence problems never stop an agent. Mailbox reads
// yield nothing on any failure, without a warning. Copies are cheap and share
// the database and the directory; the store has no lock of its own (status
// recording runs under the agent registry's lock, or, for agents made final,
// after it: nothing changes a final agent's status again).
class RosterStore {
 public:
  // Without a mailbox root every mailbox operation does nothing and every
  // mailbox read yields nothing.
  RosterStore(std::optional<std::filesystem::path> mailbox_root, storage::Db db)
      : mailbox_root_(std::move(mailbox_root)), db_(std::move(db)) {}

  // ---- the roster ----
  void upsert(const RosterRow& row) const;
  void set_status(const protocol::AgentId& id, AgentStatus status) const;
  // Many statuses in one commit.
  void set_statuses(const std::vector<StatusChange>& statuses) const;
  // Many statuses in one commit, only of the rows still running.
  void finish_statuses(const std::vector<StatusChange>& statuses) const;
  // Deletes the rows one by one; the first failure stops the rest.
  void remove(const std::vector<protocol::AgentId>& ids) const;
  // Deletes every finished row but the `keep` newest; running rows stay.
  void prune_terminal(std::int64_t keep) const;
  // Every row, oldest first; empty (with a warning) when the load fails.
  std::vector<RosterRow> load_all() const;
  // The agent's row and its stored descendants, oldest first; empty (with a
  // warning) when the load fails.
  std::vector<RosterRow> load_subtree(const protocol::AgentId& id) const;

  // ---- the mailbox (the task key is the agent's thread id) ----
  // Sets the state and owner of the task's "status.md" and appends a history
  // line; an unreadable or corrupt file is started afresh.
  void record_status(const protocol::ThreadId& task_key, const protocol::AgentId& owner,
                     AgentStatus status, std::string_view note) const;
  // record_status for each record. The files of different tasks are read,
  // parsed and replaced on a few threads at once, so that many agents ending
  // together do not take turns; the records of one task keep their order.
  // Returns once every file is written.
  void record_statuses(std::span<const StatusRecord> records) const;
  std::optional<acp::TaskState> read_status_state(const protocol::ThreadId& task_key) const;
  // Writes "result.md" durably; an empty text writes nothing.
  void write_result(const protocol::ThreadId& task_key, std::string_view text) const;
  // The result text, invalid UTF-8 replaced by U+FFFD.
  std::optional<std::string> read_result(const protocol::ThreadId& task_key) const;
  void write_task_card(const protocol::ThreadId& task_key, const acp::TaskCard& card) const;
  std::optional<acp::TaskCard> read_task_card(const protocol::ThreadId& task_key) const;

  const std::optional<std::filesystem::path>& mailbox_root() const { return mailbox_root_; }

 private:
  // The file of a task, read whole; none when the key is bad or the read fails.
  std::optional<std::string> read_task_file(const protocol::ThreadId& task_key,
                                            std::string_view name) const;

  std::optional<std::filesystem::path> mailbox_root_;
  storage::Db db_;
};

// The mailbox state an agent status is recorded as.
acp::TaskState task_state_of(AgentStatus status);

}  // namespace tavolen::core::agents
