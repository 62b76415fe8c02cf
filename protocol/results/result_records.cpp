/*
 * Turns each result record into a JSON value, one to_json overload per type. A record's fixed
 * members go into the initial object, optional ones are added after it, and nested records and
 * lists go through the overloads of their own types. The small helpers at the top settle how
 * missing data looks: no member, an empty array or null, and swapping one for another changes what
 * clients receive. The snapshot summary alone can yield an error instead of a value.
 */
#include "protocol/results/result_records.h"

#include <limits>

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

namespace {

using jsonrpc::put_optional;
using jsonrpc::Value;

// Calls the to_json overload that matches T, so T needs one that returns a plain Value. Starting
// from Value::array() matters for an empty vector: the result is [], as in {"threads":[]}, not
// null.
template <class T>
Value list_of(const std::vector<T>& items) {
  Value list = Value::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

// The counterpart of list_of for text, which goes in as it is without a to_json call.
Value strings(const std::vector<std::string>& items) {
  Value list = Value::array();
  for (const auto& item : items) list.push_back(item);
  return list;
}

// Leaves out the member altogether for an empty list, where list_of alone would write []. Expects
// out to be an object already, as it sets the member by name.
template <class T>
void put_unless_empty(Value& out, const char* name, const std::vector<T>& items) {
  if (!items.empty()) out[name] = list_of(items);
}

// Keeps the member in place with a null when there is no value, the opposite of put_optional. Both
// arms are spelled as Value so that the conditional has one type.
template <class T>
Value or_null(const std::optional<T>& value) {
  return value ? Value(*value) : Value(nullptr);
}

}  // namespace

Value to_json(SpaceOrigin origin) {
  switch (origin) {
    case SpaceOrigin::kVaultManaged:
      return "vault_managed";
    case SpaceOrigin::kExternalCreated:
      return "external_created";
    case SpaceOrigin::kImportedInPlace:
      return "imported_in_place";
  }
  // Reached only by a value outside the enumerators, which becomes JSON null.
  return nullptr;
}

Value to_json(const TurnRouting& routing) {
  // Evidence is written even when empty, as [], while an unknown gap leaves no "gapMs".
  Value out{{"kind", routing.kind}, {"evidence", strings(routing.evidence)}};
  put_optional(out, "gapMs", routing.gap_ms);
  return out;
}

Value to_json(const TurnSendResponse& response) {
  return Value{{"turnId", response.turn_id},
               {"threadId", response.thread_id},
               {"routing", to_json(response.routing)}};
}

Value to_json(const TurnApproveResponse& response) {
  return Value{{"delivered", response.delivered}};
}

Value to_json(const TurnRerouteResponse& response) {
  // Begins as an explicit object so that a response without a thread id is still written as {}.
  Value out = Value::object();
  put_optional(out, "threadId", response.thread_id);
  return out;
}

Value to_json(const ThreadSummary& summary) {
  Value out{{"threadId", summary.thread_id},
            {"createdAt", summary.created_at},
            {"updatedAt", summary.updated_at}};
  put_optional(out, "title", summary.title);
  return out;
}

Value to_json(const ThreadStartResponse& response) {
  return Value{{"threadId", response.thread_id}};
}

Value to_json(const ThreadListResponse& response) {
  Value out{{"threads", list_of(response.threads)}};
  put_optional(out, "nextCursor", response.next_cursor);
  return out;
}

Value to_json(const AgentSpawnResponse& response) {
  Value out{{"agentId", response.agent_id},
            {"threadId", response.thread_id},
            {"status", to_json(response.status)}};
  put_optional(out, "summary", response.summary);
  return out;
}

Value to_json(const AgentCancelResponse& response) {
  return Value{{"canceled", response.canceled}};
}

Value to_json(const AgentResultResponse& response) {
  Value out{{"agentId", response.agent_id},
            {"status", to_json(response.status)},
            {"summary", response.summary}};
  put_optional(out, "detail", response.detail);
  return out;
}

Value to_json(const AgentInfo& info) {
  Value out{{"agentId", info.agent_id},       {"visibility", to_json(info.visibility)},
            {"status", to_json(info.status)}, {"label", info.label},
            {"threadId", info.thread_id},     {"ownedResourceCount", info.owned_resource_count},
            {"createdAt", info.created_at}};
  put_optional(out, "parent", info.parent);
  put_optional(out, "currentTool", info.current_tool);
  return out;
}

Value to_json(const AgentListResponse& response) {
  Value out{{"agents", list_of(response.agents)}};
  put_optional(out, "total", response.total);
  return out;
}

Value to_json(const TaskCard& card) {
  Value out{{"taskTitle", card.task_title}};
  // put_unless_empty passes items through to_json, which the goals, being plain strings, skip;
  // hence the check by hand.
  if (!card.goals.empty()) out["goals"] = strings(card.goals);
  put_optional(out, "reviewArtifact", card.review_artifact);
  return out;
}

Value to_json(const TaskArtifact& artifact) {
  Value out{{"fileName", artifact.file_name}};
  put_optional(out, "content", artifact.content);
  return out;
}

Value to_json(const TasksGetResponse& response) {
  Value out{{"agentId", response.agent_id}, {"taskKey", response.task_key}};
  if (response.card) out["card"] = to_json(*response.card);
  if (response.artifact) out["artifact"] = to_json(*response.artifact);
  return out;
}

Value to_json(const StreamEntry& entry) {
  Value out{
      {"seq", entry.seq}, {"ts", entry.ts}, {"kind", entry.kind}, {"threadId", entry.thread_id}};
  // Presence decides, not the number: a turn_index of 0 is written as "turnIndex":0, and only an
  // unset one is left out.
  put_optional(out, "turnIndex", entry.turn_index);
  put_optional(out, "content", entry.content);
  put_optional(out, "threadTitle", entry.thread_title);
  return out;
}

Value to_json(const StreamEntriesResponse& response) {
  Value out{{"entries", list_of(response.entries)}};
  put_optional(out, "nextBeforeSeq", response.next_before_seq);
  return out;
}

Value to_json(const MessageSearchHit& hit) {
  Value out{{"threadId", hit.thread_id},
            {"turnIndex", hit.turn_index},
            {"role", hit.role},
            {"snippet", hit.snippet},
            {"createdAt", hit.created_at}};
  put_optional(out, "threadTitle", hit.thread_title);
  return out;
}

Value to_json(const SearchMessagesResponse& response) {
  return Value{{"results", list_of(response.results)}};
}

Value to_json(const RecallFact& fact) {
  return Value{{"id", fact.id},
               {"kind", fact.kind},
               {"text", fact.text},
               {"evidenceSeq", fact.evidence_seq},
               {"userEdited", fact.user_edited}};
}

Value to_json(const RecallSource& source) {
  Value out{{"seq", source.seq}, {"snippet", source.snippet}, {"ts", source.ts}};
  put_optional(out, "threadTitle", source.thread_title);
  return out;
}

Value to_json(const RecallQueryResponse& response) {
  // Only "kind" is certain. A query with no answer and no hits comes out as {"kind":"none"}; with
  // hits it also carries "fallbackHits". Nothing here ties the other members to the kind.
  Value out{{"kind", response.kind}};
  put_optional(out, "topicId", response.topic_id);
  put_optional(out, "title", response.title);
  put_optional(out, "summary", response.summary);
  put_optional(out, "summaryTs", response.summary_ts);
  put_optional(out, "lastActiveTs", response.last_active_ts);
  put_unless_empty(out, "facts", response.facts);
  put_unless_empty(out, "sources", response.sources);
  put_unless_empty(out, "fallbackHits", response.fallback_hits);
  return out;
}

Value to_json(const PermissionProfileSummary& summary) {
  return Value{{"id", summary.id},
               {"approval", summary.approval},
               {"writable", summary.writable},
               {"network", summary.network}};
}

Value to_json(const ApprovalItem& item) {
  // Member names here take the underscore form, "created_at" and not "createdAt" as in
  // ThreadSummary. Payload and evidence are JSON values already and are nested as they stand, not
  // as quoted text.
  return Value{{"id", item.id},
               {"kind", item.kind},
               {"payload", item.payload},
               {"evidence", item.evidence},
               {"created_at", item.created_at},
               {"status", item.status},
               {"decision", or_null(item.decision)},
               {"decision_at", or_null(item.decision_at)}};
}

Value to_json(const PromoteCandidate& candidate) {
  // Any kind other than kFile is written as "dir", so a new CandidateKind needs a branch of its
  // own here.
  return Value{{"path", candidate.path},
               {"kind", candidate.kind == CandidateKind::kFile ? "file" : "dir"},
               {"size", candidate.size},
               {"modifiedAt", or_null(candidate.modified_at)}};
}

Value to_json(const OwnershipRecord& record) {
  return Value{
      {"resourceId", record.resource_id}, {"owner", record.owner}, {"group", record.group}};
}

Value to_json(const ResourceOwnershipSnapshot& snapshot) {
  return Value{{"resources", list_of(snapshot.resources)}};
}

Value to_json(const RolloutItemValue& item) {
  // One overload per alternative supplies the "type" tag, which the items themselves don't store.
  // An alternative added to RolloutItemValue without an overload here stops std::visit from
  // compiling.
  struct Writer {
    Value operator()(const ModelRequestItem& i) const {
      return Value{{"type", "model_request"}, {"body", i.body}};
    }
    Value operator()(const UserMessageItem& i) const {
      return Value{{"type", "user_message"}, {"content", i.content}};
    }
    Value operator()(const AssistantMessageItem& i) const {
      return Value{{"type", "assistant_message"}, {"content", i.content}};
    }
    Value operator()(const ReasoningItem& i) const {
      return Value{{"type", "reasoning"}, {"content", i.content}};
    }
    Value operator()(const ToolCallItem& i) const {
      return Value{{"type", "tool_call"},
                   {"tool_use_id", i.tool_use_id},
                   {"name", i.name},
                   {"input", i.input}};
    }
    Value operator()(const ToolResultItem& i) const {
      return Value{{"type", "tool_result"},
                   {"tool_use_id", i.tool_use_id},
                   {"content", i.content},
                   {"is_error", i.is_error}};
    }
  };
  return std::visit(Writer{}, item);
}

Value to_json(const ThreadRolloutResponse& response) {
  return Value{{"systemPrompt", or_null(response.system_prompt)},
               {"items", list_of(response.items)}};
}

std::expected<Value, base::Error> to_json(const SnapshotSummary& summary) {
  // The limit is widened to 128 bits for the comparison, so nothing is cut off before the check.
  // The largest time let through is 18446744073709551615; one more is refused.
  if (summary.created_at_ms > std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(base::Error::internal("number out of range"));
  }
  // The cast must stay behind the range check: it keeps the low 64 bits, so 2^64 would turn into
  // 0.
  return Value{{"version", summary.version},
               {"created_at_ms", static_cast<std::uint64_t>(summary.created_at_ms)},
               {"reason", summary.reason}};
}

}  // namespace tavolen::protocol
