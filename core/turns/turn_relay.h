#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/model_client/model_types.h"
#include "core/rollout/rollout_item.h"
#include "core/turns/agent_op.h"
#include "jsonrpc/json_rpc.h"
#include "protocol/threads/turn_event.h"

namespace tavolen::core::turns {

// Tool results longer than this many bytes are cut before they reach the
// transcript (the clients still see them whole).
inline constexpr std::size_t kToolResultTranscriptLimit = 16384;

// The "turn/event" notification carrying `event` of one turn.
jsonrpc::JsonRpcNotification turn_event_notification(const protocol::TurnId& turn_id,
                                                     const protocol::ThreadId& thread_id,
                                                     const protocol::AgentId& agent_id,
                                                     const protocol::TurnEvent& event);

// What a turn has streamed but not yet written to its transcript: the
// reasoning buffer and the assistant text past `written`.
struct PendingText {
  std::string reasoning;
  std::string text;
  std::optional<std::string> current_item;
  std::size_t written = 0;
};

// The transcript items of what is pending: a reasoning item (emptying the
// buffer), then an assistant message with the text not yet written (moving
// `written` to the end); each only when non-empty.
std::vector<rollout::RolloutItem> drain_pending(PendingText& pending);

// The content kept in the transcript: at most the limit's bytes, cut back to
// a character boundary and followed by "\n… [truncated N bytes]".
std::string transcript_tool_content(const std::string& content);

// What other agents left for an agent since its last turn, as the text the
// model reads: none for no message; otherwise the heading line
// "Messages delivered to you from other agents since your last turn:" and
// one line "- from {from}: {body}" per message, in arrival order, joined by
// line feeds (none after the last).
std::optional<std::string> render_actor_messages(
    const std::vector<agent_op::AgentMessage>& messages);

// The conversation of a transcript as model messages: only user and
// assistant messages, consecutive texts of one role joined into one block.
std::vector<model_client::Message> history_messages(const std::vector<rollout::RolloutItem>& items);

}  // namespace tavolen::core::turns
