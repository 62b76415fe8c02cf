/*
 * Puts a best-effort layer over the agent table and the mailbox files: failures of database calls
 * and of file writes end here as log warnings. The roster methods pass straight through to the
 * running_agents statements. The mailbox methods work on files under the root's "tasks" directory,
 * and the readers share read_task_file, which stays silent on failure. Recording a status reads
 * the old file, adds a line and replaces it, so two calls for the same task must not overlap;
 * record_statuses keeps to that by giving each task to a single job.
 */
#include "core/agents/roster_store.h"

#include <chrono>
#include <unordered_map>
#include <vector>

#include "acp/atomic_write.h"
#include "acp/endpoint_id.h"
#include "acp/mailbox_paths.h"
#include "acp/status_file.h"
#include "base/file.h"
#include "base/log.h"
#include "base/run_together.h"
#include "base/utf8.h"
#include "core/agents/result_files.h"

namespace tavolen::core::agents {

namespace {

constexpr std::string_view kStatusFile = "status.md";
constexpr std::string_view kTaskCardFile = "task_card.json";
// How many status files are rewritten at once. Each rewrite is mostly the
// reading and parsing of the file, and a few system calls.
constexpr std::size_t kStatusWritersAtOnce = 8;

// A template, so it takes a std::expected with any value type. The error text follows `what`
// directly, which is why the messages end in ": ".
template <class Result>
void warn_on_failure(const Result& result, std::string_view what) {
  if (!result) base::log().warn("{}{}", what, result.error().to_string());
}

}  // namespace

// Running is the one status whose name changes on the way, to working. The switch has no default,
// so a compiler can point out a newly added status that is not handled.
acp::TaskState task_state_of(AgentStatus status) {
  switch (status) {
    case AgentStatus::kRunning:
      return acp::TaskState::kWorking;
    case AgentStatus::kCompleted:
      return acp::TaskState::kCompleted;
    case AgentStatus::kFailed:
      return acp::TaskState::kFailed;
    case AgentStatus::kCanceled:
      return acp::TaskState::kCanceled;
  }
  // Reached just by a value outside the enumerators, which then counts as still working.
  return acp::TaskState::kWorking;
}

void RosterStore::upsert(const RosterRow& row) const {
  warn_on_failure(upsert_running_agent_row(db_, row), "roster persist (upsert) failed: ");
}

void RosterStore::set_status(const protocol::AgentId& id, AgentStatus status) const {
  warn_on_failure(update_running_agent_status(db_, id, status),
                  "roster persist (set_status) failed: ");
}

void RosterStore::set_statuses(const std::vector<StatusChange>& statuses) const {
  warn_on_failure(update_running_agent_statuses(db_, statuses),
                  "roster persist (set_statuses) failed: ");
}

void RosterStore::finish_statuses(const std::vector<StatusChange>& statuses) const {
  warn_on_failure(finish_running_agent_rows(db_, statuses),
                  "roster persist (finish_statuses) failed: ");
}

void RosterStore::remove(const std::vector<protocol::AgentId>& ids) const {
  // Nothing to delete, so the database is not touched.
  if (ids.empty()) return;
  warn_on_failure(delete_running_agent_row(db_, ids), "roster prune (malformed eviction) failed: ");
}

void RosterStore::prune_terminal(std::int64_t keep) const {
  warn_on_failure(prune_finished_running_agents(db_, keep),
                  "roster prune (terminal retention) failed: ");
}

std::vector<RosterRow> RosterStore::load_all() const {
  auto rows = select_running_agent_rows(db_);
  warn_on_failure(rows, "roster rehydrate (load_all) failed: ");
  // An empty vector can mean an empty table or a failed load; the warning is what tells them
  // apart.
  return rows ? std::move(*rows) : std::vector<RosterRow>{};
}

std::vector<RosterRow> RosterStore::load_subtree(const protocol::AgentId& id) const {
  auto rows = select_running_agent_subtree_rows(db_, id);
  warn_on_failure(rows, "roster per-root rehydrate (load_subtree) failed: ");
  return rows ? std::move(*rows) : std::vector<RosterRow>{};
}

void RosterStore::record_status(const protocol::ThreadId& task_key, const protocol::AgentId& owner,
                                AgentStatus status, std::string_view note) const {
  if (!mailbox_root_) return;
  // Owner and task key are both checked before the file is touched, so a bad one, such as "agent:a
  // " with a trailing space or the key "a/b", leaves the mailbox as it was.
  auto endpoint = acp::EndpointId::make(owner.str());
  if (!endpoint) {
    base::log().warn("acp status persist: bad endpoint: {}", endpoint.error().own_text());
    return;
  }
  const auto directory = acp::task_dir(*mailbox_root_, task_key.str());
  if (!directory) {
    base::log().warn("acp status persist: bad task key: {}", directory.error().to_string());
    return;
  }
  const auto now = std::chrono::system_clock::now();
  const auto path = *directory / kStatusFile;
  const acp::TaskState state = task_state_of(status);
  // The new state and owner go in at once and the body starts empty. Just the history is taken
  // from the old file, so its former state and owner are replaced, not merged.
  acp::StatusFile file{{state, *endpoint}, ""};
  // A missing file, invalid UTF-8 and a failed parse all end the same way: the body stays empty
  // and the history begins with the line added below.
  if (const auto text = base::read_file(path); text && base::is_valid_utf8(*text)) {
    if (auto parsed = acp::StatusFile::parse(*text)) {
      file.body = std::move(parsed->body);
    }
  }
  // Appending after the old body is loaded keeps the history in the order of the calls.
  acp::append_history_line(file.body, state, note, now);
  const auto rendered = file.to_markdown();
  if (!rendered) {
    base::log().warn("acp status persist (render) failed: {}", rendered.error().to_string());
    return;
  }
  warn_on_failure(acp::atomic_write(path, *rendered, false), "acp status persist (write) failed: ");
}

void RosterStore::record_statuses(std::span<const StatusRecord> records) const {
  if (!mailbox_root_ || records.empty()) return;
  // The records of each task, in order, the tasks in the order first named.
  std::vector<std::vector<const StatusRecord*>> tasks;
  // Maps a task key to its place in `tasks`. An index stays valid while that vector grows, where a
  // pointer to an element would not.
  std::unordered_map<protocol::ThreadId, std::size_t> task_of;
  for (const auto& record : records) {
    // A new key is given the next free index; for a known key try_emplace ignores the offered
    // value and returns the old entry. The keys t0, t0, t1 get the indexes 0, 0, 1.
    const auto [found, added] = task_of.try_emplace(record.task_key, tasks.size());
    if (added) tasks.emplace_back();
    // Keeps pointers into the caller's span, not copies, so the records must stay in place until
    // this call returns.
    tasks[found->second].push_back(&record);
  }
  // One job per task, not per record: two jobs on the same status file could both read the old
  // history, and the later write would lose the other's line. Within a job the records are written
  // one after the other in their given order.
  base::run_together(tasks.size(), kStatusWritersAtOnce, [&](std::size_t t) {
    for (const StatusRecord* record : tasks[t]) {
      record_status(record->task_key, record->owner, record->status, record->note);
    }
  });
}

std::optional<std::string> RosterStore::read_task_file(const protocol::ThreadId& task_key,
                                                       std::string_view name) const {
  // The key becomes a directory name, so it must be a single path component. "a/b" is refused
  // here, before a path is built, and reads as nothing.
  if (!mailbox_root_ || !acp::validate_component("task", task_key.str())) return std::nullopt;
  auto text = base::read_file(*mailbox_root_ / "tasks" / task_key.str() / std::string(name));
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<acp::TaskState> RosterStore::read_status_state(
    const protocol::ThreadId& task_key) const {
  const auto text = read_task_file(task_key, kStatusFile);
  // Unlike read_result, which repairs bad bytes, a status file with invalid UTF-8 anywhere yields
  // no state at all.
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  const auto parsed = acp::StatusFile::parse(*text);
  if (!parsed) return std::nullopt;
  return parsed->frontmatter.state;
}

void RosterStore::write_result(const protocol::ThreadId& task_key, std::string_view text) const {
  // A single result goes through the batch writer as a span of one, so both ways of writing follow
  // the same rules. The local object owns the text and outlives the call that looks at it.
  const TaskResult result{task_key, std::string(text)};
  write_results(*this, std::span(&result, 1));
}

std::optional<std::string> RosterStore::read_result(const protocol::ThreadId& task_key) const {
  return read_task_file(task_key, kResultFile).transform([](const std::string& bytes) {
    return base::to_lossy_utf8(bytes);
  });
}

void RosterStore::write_task_card(const protocol::ThreadId& task_key,
                                  const acp::TaskCard& card) const {
  if (!mailbox_root_) return;
  warn_on_failure(acp::write_task_artifact(*mailbox_root_, task_key.str(), kTaskCardFile,
                                           acp::to_json_text(card), false),
                  "task_card persist failed: ");
}

std::optional<acp::TaskCard> RosterStore::read_task_card(const protocol::ThreadId& task_key) const {
  const auto bytes = read_task_file(task_key, kTaskCardFile);
  if (!bytes) return std::nullopt;
  // A card that cannot be parsed gives the same empty answer as a missing file, so a caller cannot
  // tell the two apart.
  auto card = acp::TaskCard::from_json_bytes(*bytes);
  if (!card) return std::nullopt;
  return std::move(*card);
}

}  // namespace tavolen::core::agents
