#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chat/chat_deps.h"
#include "core/topics/topic.h"
#include "runtime/executor.h"

namespace tavolen::core::chat {

// The earlier topic a message continues, as the classifier chose it.
struct TopicChoice {
  std::string title;
  std::int64_t id = 0;
  double confidence = 0.0;
  friend bool operator==(const TopicChoice&, const TopicChoice&) = default;
};

inline constexpr std::size_t kMaxTopicCandidates = 5;
inline constexpr double kMinTopicConfidence = 0.6;
inline constexpr std::chrono::milliseconds kClassifyBudget{1500};

inline constexpr std::string_view kClassifierSystem =
    "You route messages to the conversation topic they belong to. When unsure, say new \u2014 a "
    "wrong merge is worse than a wrong split.";

// Up to five topics the message may continue: those of the threads whose
// episodes match its words, then the strongest active topics; none without
// a topic store.
std::vector<topics::Topic> collect_topic_candidates(const ChatDeps& chat, std::string_view text);

// The classifier's question about `text` and its candidates.
std::string classifier_prompt(std::string_view text, const std::vector<topics::Topic>& candidates);

// The topic the model's answer chooses among the candidates; nothing for
// "new", a malformed answer, a weak confidence or an index out of range.
std::optional<TopicChoice> read_topic_choice(std::string_view answer,
                                             const std::vector<topics::Topic>& candidates);

// Asks the small model whether `text` continues a known topic. Never fails:
// every problem gives nothing. Writes nothing.
runtime::Awaitable<std::optional<TopicChoice>> classify_topic(ChatDeps chat, std::string text);

}  // namespace tavolen::core::chat
