#pragma once

// Provider requests told apart by what they carry, and agent events read
// from the host, shared by the host's sub-agent tests and benchmark: several
// conversations (a chat and the sub-agents it spawns) reach one fake provider
// side by side, so each answer is picked by the request, not by its order.

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "jsonrpc/record_reader.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"

namespace tavolen::tools {

// The text blocks of a provider request's last message (the request body
// parsed), joined.
inline std::string last_message_text(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) return "";
  const auto& content = body["messages"].back()["content"];
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  for (const auto& block : content) {
    if (block.value("type", "") == "text") text += block.value("text", "");
  }
  return text;
}

// The same of a provider request.
inline std::string last_message_text(const testing::ReceivedRequest& request) {
  return last_message_text(request.json());
}

// A turn's input as the model reads it: the last message's text after the
// context blocks the core puts before it.
inline std::string turn_input_text(const testing::ReceivedRequest& request) {
  std::string text = last_message_text(request);
  const auto context_end = text.rfind("</external_");
  if (context_end == std::string::npos) return text;
  const auto close = text.find('>', context_end);
  return close == std::string::npos ? text : text.substr(close + 1);
}

// The answer to tool call `call_id` in the last message of a provider
// request (its body parsed), read as the JSON value the tool gave (its text
// when that is not JSON).
inline std::optional<nlohmann::json> tool_answer(const nlohmann::json& body,
                                                 const std::string& call_id) {
  if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) {
    return std::nullopt;
  }
  const auto& content = body["messages"].back()["content"];
  if (!content.is_array()) return std::nullopt;
  for (const auto& block : content) {
    if (block.value("type", "") != "tool_result" || block.value("tool_use_id", "") != call_id) {
      continue;
    }
    std::string text;
    if (block["content"].is_string()) {
      text = block["content"].get<std::string>();
    } else {
      for (const auto& part : block["content"]) {
        if (part.value("type", "") == "text") text += part.value("text", "");
      }
    }
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json(text) : parsed;
  }
  return std::nullopt;
}

// The same of a provider request.
inline std::optional<nlohmann::json> tool_answer(const testing::ReceivedRequest& request,
                                                 const std::string& call_id) {
  return tool_answer(request.json(), call_id);
}

// Answers each request whose last message says `needle` with what `answer`
// makes of it.
inline testing::Responder when_told(
    std::string needle,
    std::function<testing::ScriptedResponse(const testing::ReceivedRequest&)> answer) {
  return [needle = std::move(needle), answer = std::move(answer)](
             const testing::ReceivedRequest& request) -> std::optional<testing::ScriptedResponse> {
    if (last_message_text(request).find(needle) == std::string::npos) return std::nullopt;
    return answer(request);
  };
}

// Answers each request whose last message says `needle` with `response`.
inline testing::Responder when_told(std::string needle, testing::ScriptedResponse response) {
  return when_told(std::move(needle), [response = std::move(response)](
                                          const testing::ReceivedRequest&) { return response; });
}

// Answers each request whose last message carries the answer to tool call
// `call_id` with what `answer` makes of that answer.
inline testing::Responder when_answered(
    std::string call_id, std::function<testing::ScriptedResponse(const nlohmann::json&)> answer) {
  return [call_id = std::move(call_id), answer = std::move(answer)](
             const testing::ReceivedRequest& request) -> std::optional<testing::ScriptedResponse> {
    const auto answered = tool_answer(request, call_id);
    if (!answered) return std::nullopt;
    return answer(*answered);
  };
}

// The model calling one tool.
inline testing::ScriptedResponse tool_call(const std::string& call_id, const std::string& name,
                                           const nlohmann::json& input) {
  return testing::ScriptedResponse::event_stream(
      testing::anthropic_tool_call(call_id, name, input));
}

// The model calling several tools in one answer: (call id, tool, input).
inline testing::ScriptedResponse tool_calls(
    const std::vector<std::tuple<std::string, std::string, nlohmann::json>>& calls) {
  using testing::sse_event;
  std::vector<std::string> chunks{sse_event(
      "message_start",
      {{"type", "message_start"},
       {"message", {{"id", "msg_m"}, {"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}}}})};
  int index = 0;
  for (const auto& [call_id, name, input] : calls) {
    chunks.push_back(sse_event("content_block_start", {{"type", "content_block_start"},
                                                       {"index", index},
                                                       {"content_block",
                                                        {{"type", "tool_use"},
                                                         {"id", call_id},
                                                         {"name", name},
                                                         {"input", nlohmann::json::object()}}}}));
    chunks.push_back(
        sse_event("content_block_delta",
                  {{"type", "content_block_delta"},
                   {"index", index},
                   {"delta", {{"type", "input_json_delta"}, {"partial_json", input.dump()}}}}));
    chunks.push_back(
        sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
    ++index;
  }
  chunks.push_back(sse_event("message_delta", {{"type", "message_delta"},
                                               {"delta", {{"stop_reason", "tool_use"}}},
                                               {"usage", {{"output_tokens", 9}}}}));
  chunks.push_back(sse_event("message_stop", {{"type", "message_stop"}}));
  return testing::ScriptedResponse::event_stream(std::move(chunks));
}

inline bool is_agent_event(const jsonrpc::Value& frame) {
  return frame.value("method", "") == "agent/event";
}

// The "agent/event" events among the frames, in order.
inline std::vector<jsonrpc::Value> agent_events(const std::vector<jsonrpc::Value>& frames) {
  std::vector<jsonrpc::Value> events;
  for (const auto& frame : frames) {
    if (is_agent_event(frame)) events.push_back(frame["params"]["event"]);
  }
  return events;
}

// Whether the frame is the agent event of that kind for that agent.
inline bool is_agent_event_of(const jsonrpc::Value& frame, const std::string& kind,
                              const std::string& agent_id) {
  return is_agent_event(frame) && frame["params"]["event"]["kind"] == kind &&
         frame["params"]["event"]["agentId"] == agent_id;
}

}  // namespace tavolen::tools
