/*
 * Maps a provider's stop word to a StopReason by exact, case-sensitive match.
 */
#include "core/model_client/model_event.h"

namespace tavolen::core::model_client {

StopReason StopReason::from_wire(std::string_view word) {
  using Kind = StopReason::Kind;
  if (word == "end_turn") return {Kind::EndTurn, {}};
  if (word == "max_tokens") return {Kind::MaxTokens, {}};
  if (word == "stop_sequence") return {Kind::StopSequence, {}};
  if (word == "tool_use") return {Kind::ToolUse, {}};
  // The word is copied, so the result outlives the view; an empty word lands here too.
  return {Kind::Other, std::string(word)};
}

}  // namespace tavolen::core::model_client
