#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "jsonrpc/record_reader.h"
#include "protocol/agents/agent_status.h"
#include "protocol/agents/agent_visibility.h"

namespace tavolen::protocol {

// The records the core answers requests with. Each is written only (the
// core never reads them back) by its to_json, into a JSON object whose
// members the writer emits in byte order of their names. Optional members
// are left out when absent, except the few the interface expects as null
// (an approval's decision and decision time, a promotion candidate's
// modification time, a rollout's system prompt).

enum class SpaceOrigin { kVaultManaged, kExternalCreated, kImportedInPlace };
jsonrpc::Value to_json(SpaceOrigin origin);

struct TurnRouting {
  std::string kind;
  std::optional<std::int64_t> gap_ms;
  std::vector<std::string> evidence;
};

struct TurnSendResponse {
  std::string turn_id;
  std::string thread_id;
  TurnRouting routing;
};

// Whether the user's decision reached a tool call still waiting for it.
struct TurnApproveResponse {
  bool delivered = false;
};

struct TurnRerouteResponse {
  std::optional<std::string> thread_id;
};

struct ThreadSummary {
  std::string thread_id;
  std::optional<std::string> title;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// The result of "thread/start": the new thread's id.
struct ThreadStartResponse {
  std::string thread_id;
};

struct ThreadListResponse {
  std::vector<ThreadSummary> threads;
  std::optional<std::string> next_cursor;
};

struct AgentSpawnResponse {
  std::string agent_id;
  std::string thread_id;
  AgentStatus status = AgentStatus::kRunning;
  std::optional<std::string> summary;
};

// How many agents a cancel request stopped.
struct AgentCancelResponse {
  std::uint32_t canceled = 0;
};

struct AgentResultResponse {
  std::string agent_id;
  AgentStatus status = AgentStatus::kRunning;
  std::string summary;
  std::optional<std::string> detail;
};

struct AgentInfo {
  std::string agent_id;
  std::optional<std::string> parent;
  AgentVisibility visibility = AgentVisibility::kVisible;
  AgentStatus status = AgentStatus::kRunning;
  std::string label;
  std::string thread_id;
  std::optional<std::string> current_tool;
  std::uint32_t owned_resource_count = 0;
  std::int64_t created_at = 0;
};

// The result of "tasks/list" (with its total) and of "agent/list" (without).
struct AgentListResponse {
  std::vector<AgentInfo> agents;
  std::optional<std::uint32_t> total;
};

struct TaskCard {
  std::string task_title;
  std::vector<std::string> goals;  // left out when empty
  std::optional<std::string> review_artifact;
};

struct TaskArtifact {
  std::string file_name;
  std::optional<std::string> content;
};

struct TasksGetResponse {
  std::string agent_id;
  std::string task_key;
  std::optional<TaskCard> card;
  std::optional<TaskArtifact> artifact;
};

struct StreamEntry {
  std::int64_t seq = 0;
  std::int64_t ts = 0;
  std::string kind;
  std::string thread_id;
  std::optional<std::int64_t> turn_index;
  std::optional<std::string> content;
  std::optional<std::string> thread_title;
};

struct StreamEntriesResponse {
  std::vector<StreamEntry> entries;
  std::optional<std::int64_t> next_before_seq;
};

struct MessageSearchHit {
  std::string thread_id;
  std::int64_t turn_index = 0;
  std::string role;
  std::string snippet;
  std::int64_t created_at = 0;
  std::optional<std::string> thread_title;
};

// The result of "search/messages": the hits, best first.
struct SearchMessagesResponse {
  std::vector<MessageSearchHit> results;
};

struct RecallFact {
  std::int64_t id = 0;
  std::string kind;
  std::string text;
  std::int64_t evidence_seq = 0;
  bool user_edited = false;
};

struct RecallSource {
  std::int64_t seq = 0;
  std::string snippet;
  std::optional<std::string> thread_title;
  std::int64_t ts = 0;
};

struct RecallQueryResponse {
  std::string kind;  // "answer" or "none"
  std::optional<std::int64_t> topic_id;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::int64_t> summary_ts;
  std::optional<std::int64_t> last_active_ts;
  std::vector<RecallFact> facts;                // left out when empty
  std::vector<RecallSource> sources;            // left out when empty
  std::vector<MessageSearchHit> fallback_hits;  // left out when empty
};

struct PermissionProfileSummary {
  std::string id;
  std::string approval;
  bool writable = false;
  bool network = false;
};

struct ApprovalItem {
  std::int64_t id = 0;
  std::string kind;
  jsonrpc::Value payload;   // null when the stored payload is not JSON
  jsonrpc::Value evidence;  // null when there is none
  std::int64_t created_at = 0;
  std::string status;
  std::optional<std::string> decision;      // written as null when absent
  std::optional<std::int64_t> decision_at;  // written as null when absent
};

enum class CandidateKind { kFile, kDir };

struct PromoteCandidate {
  std::string path;
  CandidateKind kind = CandidateKind::kFile;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified_at;  // written as null when unreadable
};

struct SnapshotSummary {
  std::int64_t version = 0;
  unsigned __int128 created_at_ms = 0;
  std::string reason;
};

struct OwnershipRecord {
  std::string resource_id;
  std::string owner;
  std::string group;
};

struct ResourceOwnershipSnapshot {
  std::vector<OwnershipRecord> resources;
};

// One transcript item in value form, tagged by "type".
struct ModelRequestItem {
  jsonrpc::Value body;
};
struct UserMessageItem {
  std::string content;
};
struct AssistantMessageItem {
  std::string content;
};
struct ReasoningItem {
  std::string content;
};
struct ToolCallItem {
  std::string tool_use_id;
  std::string name;
  jsonrpc::Value input;
};
struct ToolResultItem {
  std::string tool_use_id;
  std::string content;
  bool is_error = false;
};
using RolloutItemValue = std::variant<ModelRequestItem, UserMessageItem, AssistantMessageItem,
                                      ReasoningItem, ToolCallItem, ToolResultItem>;

// The "thread/rollout" result: the system prompt (null when none) and the items.
struct ThreadRolloutResponse {
  std::optional<std::string> system_prompt;
  std::vector<RolloutItemValue> items;
};

jsonrpc::Value to_json(const TurnRouting& routing);
jsonrpc::Value to_json(const TurnSendResponse& response);
jsonrpc::Value to_json(const TurnApproveResponse& response);
jsonrpc::Value to_json(const TurnRerouteResponse& response);
jsonrpc::Value to_json(const ThreadSummary& summary);
jsonrpc::Value to_json(const ThreadStartResponse& response);
jsonrpc::Value to_json(const ThreadListResponse& response);
jsonrpc::Value to_json(const AgentSpawnResponse& response);
jsonrpc::Value to_json(const AgentCancelResponse& response);
jsonrpc::Value to_json(const AgentResultResponse& response);
jsonrpc::Value to_json(const AgentInfo& info);
jsonrpc::Value to_json(const AgentListResponse& response);
jsonrpc::Value to_json(const TaskCard& card);
jsonrpc::Value to_json(const TaskArtifact& artifact);
jsonrpc::Value to_json(const TasksGetResponse& response);
jsonrpc::Value to_json(const StreamEntry& entry);
jsonrpc::Value to_json(const StreamEntriesResponse& response);
jsonrpc::Value to_json(const MessageSearchHit& hit);
jsonrpc::Value to_json(const SearchMessagesResponse& response);
jsonrpc::Value to_json(const RecallFact& fact);
jsonrpc::Value to_json(const RecallSource& source);
jsonrpc::Value to_json(const RecallQueryResponse& response);
jsonrpc::Value to_json(const PermissionProfileSummary& summary);
jsonrpc::Value to_json(const ApprovalItem& item);
jsonrpc::Value to_json(const PromoteCandidate& candidate);
jsonrpc::Value to_json(const OwnershipRecord& record);
jsonrpc::Value to_json(const ResourceOwnershipSnapshot& snapshot);
jsonrpc::Value to_json(const RolloutItemValue& item);
jsonrpc::Value to_json(const ThreadRolloutResponse& response);
// Fails with "number out of range" when the creation time needs more than 64 bits.
std::expected<jsonrpc::Value, base::Error> to_json(const SnapshotSummary& summary);

}  // namespace tavolen::protocol
