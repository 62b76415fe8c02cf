/*
 * Reduces a transcript to its conversation text: the rollout reader parses the file, then a single
 * pass keeps the user and assistant messages and tags each with its role.
 */
#include "core/memory/transcript_messages.h"

#include <variant>

#include "core/rollout/read_rollout.h"
#include "core/rollout/transcript_read.h"

namespace tavolen::core::memory {

std::expected<std::vector<TranscriptMessage>, Error> read_transcript_messages(
    const std::filesystem::path& path) {
  // Only the messages are wanted: the model requests' bodies are not built.
  auto read = rollout::read_rollout_lines(path, std::nullopt, rollout::ModelRequests::kLeftOut);
  // The reader has an error of its own kind, which is wrapped here as an I/O error for the
  // callers.
  if (!read) return std::unexpected(Error::io(std::move(read).error()));
  const rollout::RolloutContents& contents = *read;
  std::vector<TranscriptMessage> messages;
  // An item of another kind matches neither branch and is dropped.
  for (const auto& item : contents.items) {
    if (const auto* user = std::get_if<rollout::RolloutItem::UserMessage>(&item.value)) {
      messages.push_back({"user", user->content});
    } else if (const auto* reply =
                   std::get_if<rollout::RolloutItem::AssistantMessage>(&item.value)) {
      messages.push_back({"assistant", reply->content});
    }
  }
  return messages;
}

}  // namespace tavolen::core::memory
