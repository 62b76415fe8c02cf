/*
 * Writes turn events in the form clients receive. TurnEventParams wraps an event with its ids; the
 * event itself becomes an object whose "kind" comes from the variant's index and whose other
 * members are added by a visitor. Model requests are turned away before the visitor runs, so their
 * bodies are never copied into the output.
 */
#include "protocol/threads/turn_event.h"

#include <array>

namespace tavolen::protocol {
namespace {

using Json = nlohmann::json;

// Adds the members of the held alternative to an object owned by the caller, which must outlive
// the visitor. The operators can be const because they write through the reference.
struct EventMembers {
  Json& out;

  // Needed only because std::visit wants an overload for every alternative; to_json returns before
  // visiting a model request.
  void operator()(const TurnEvent::ModelRequest&) const {}
  void operator()(const TurnEvent::Started&) const {}
  void operator()(const TurnEvent::Canceled&) const {}
  void operator()(const TurnEvent::ItemStarted& event) const { out["itemId"] = event.item_id; }
  void operator()(const TurnEvent::ItemCompleted& event) const { out["itemId"] = event.item_id; }
  void operator()(const TurnEvent::OutputTextDelta& event) const {
    out["itemId"] = event.item_id;
    out["delta"] = event.delta;
  }
  void operator()(const TurnEvent::ReasoningDelta& event) const {
    out["itemId"] = event.item_id;
    out["delta"] = event.delta;
  }
  // Serves both ToolUseRequested and ApprovalRequested, which convert to this base.
  void operator()(const ToolCallEvent& event) const {
    out["itemId"] = event.item_id;
    out["toolUseId"] = event.tool_use_id;
    out["agentId"] = event.agent_id.str();
    out["name"] = event.name;
    out["input"] = event.input;
  }
  void operator()(const TurnEvent::ToolResult& event) const {
    out["itemId"] = event.item_id;
    out["toolUseId"] = event.tool_use_id;
    out["name"] = event.name;
    out["content"] = event.content;
    out["isError"] = event.is_error;
  }
  // The truncated flag is left out here on purpose of the wire form: only usage is written.
  void operator()(const TurnEvent::Completed& event) const { out["usage"] = to_json(event.usage); }
  void operator()(const TurnEvent::Error& event) const { out["message"] = event.message; }
};

}  // namespace

std::string_view TurnEvent::kind() const {
  // Entries must stay in the order of Variant's alternatives: ToolResult has index 8 and so reads
  // "toolResult". A surplus name fails to compile, but a forgotten one leaves an empty string at
  // the end.
  static constexpr std::array<std::string_view, std::variant_size_v<Variant>> kKinds{
      "modelRequest",   "started",       "itemStarted",      "outputTextDelta",
      "reasoningDelta", "itemCompleted", "toolUseRequested", "approvalRequested",
      "toolResult",     "completed",     "canceled",         "error"};
  return kKinds[value.index()];
}

Json to_json(const TurnUsage& usage) {
  return Json{{"inputTokens", usage.input_tokens},
              {"outputTokens", usage.output_tokens},
              {"cacheCreationInputTokens", usage.cache_creation_input_tokens},
              {"cacheReadInputTokens", usage.cache_read_input_tokens}};
}

Json to_json(const TurnEvent& event) {
  if (!event.shown()) {
    // The recursion ends after one step, since an Error is shown.
    return to_json(TurnEvent{TurnEvent::Error{"internal: a model request is not a client event"}});
  }
  Json out = Json::object();
  out["kind"] = event.kind();
  std::visit(EventMembers{out}, event.value);
  return out;
}

Json to_json(const TurnEventParams& params) {
  return Json{{"turnId", params.turn_id.str()},
              {"threadId", params.thread_id.str()},
              {"agentId", params.agent_id.str()},
              {"event", to_json(params.event)}};
}

}  // namespace tavolen::protocol
