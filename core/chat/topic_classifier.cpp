/*
 * Finds out whether a message continues an earlier topic by letting a small model pick from a
 * short numbered list. classify_topic runs the whole path: it collects candidates, prints them
 * into a prompt by position, gathers the streamed answer into one string and turns the chosen
 * number back into a topic. That number is a position in the candidate vector and not a topic id,
 * so the prompt and the reading of the answer must use the same vector in the same order. A
 * failure along the way ends as no choice, not as an error for the caller.
 */
#include "core/chat/topic_classifier.h"

#include <charconv>
#include <limits>

#include "base/log.h"
#include "base/truncate_chars.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "core/model_client/model_table.h"
#include "core/model_client/provider_client.h"
#include "core/topics/extract_json.h"

namespace tavolen::core::chat {

namespace {

constexpr std::size_t kSummaryChars = 240;
constexpr std::int64_t kEpisodicHits = 10;
constexpr std::uint32_t kClassifierMaxTokens = 64;

bool listed(const std::vector<topics::Topic>& candidates, std::int64_t id) {
  for (const auto& topic : candidates) {
    if (topic.id == id) return true;
  }
  return false;
}

// A choice index: a non-negative JSON integer, or a text that is a plain
// decimal number after trimming (an optional "+", digits, no overflow).
std::optional<std::uint64_t> choice_index(const nlohmann::json& choice) {
  if (choice.is_number_unsigned()) return choice.get<std::uint64_t>();
  // Unsigned values were handled above, so what arrives here is signed. A fraction such as 2.0, or
  // a number too large for 64 bits, is held as floating point; it passes neither test and is
  // refused below because it is not a text.
  if (choice.is_number_integer()) {
    const auto value = choice.get<std::int64_t>();
    if (value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(value);
  }
  if (!choice.is_string()) return std::nullopt;
  auto text = base::trim_white_space(choice.get_ref<const std::string&>());
  // std::from_chars does not accept a leading plus, so it is removed by hand. A lone "+" is then
  // empty and refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "2 x" is refused although it starts with a number. Overflow
  // and a minus sign are reported through error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<topics::Topic> collect_topic_candidates(const ChatDeps& chat, std::string_view text) {
  std::vector<topics::Topic> candidates;
  const auto& store = chat.topics;
  if (!store) return candidates;
  const auto add = [&](std::int64_t id) {
    // Several episodes may lead to the same topic; it takes one place only. Checking before the
    // select also saves a read once the list is full.
    if (candidates.size() >= kMaxTopicCandidates || listed(candidates, id)) return;
    auto topic = store->select_topic_by_id(id);
    if (topic && *topic) candidates.push_back(std::move(**topic));
  };
  // Episode matches go first so that they get places before the generally strong topics. A failed
  // search is passed over and the top topics still fill the list.
  if (chat.memory) {
    auto hits = chat.memory->search_episodic(text, kEpisodicHits);
    if (hits) {
      for (const auto& hit : *hits) {
        auto topic = store->select_topic_of_thread(hit.conversation_id);
        if (const auto topic_id = topic.value_or(std::nullopt)) add(*topic_id);
      }
    }
  }
  // Asking for the full maximum covers repeats: if 2 topics are already listed, at most 2 of 5
  // rows repeat them, which leaves 3 for the 3 free places.
  auto top = store->select_top_topic_rows(kMaxTopicCandidates);
  if (top) {
    for (auto& topic : *top) {
      if (candidates.size() >= kMaxTopicCandidates || listed(candidates, topic.id)) continue;
      candidates.push_back(std::move(topic));
    }
  }
  return candidates;
}

std::string classifier_prompt(std::string_view text, const std::vector<topics::Topic>& candidates) {
  std::string prompt = "Message:\n" + std::string(text) + "\n\nKnown topics:\n";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& topic = candidates[i];
    // The number printed is the index that read_topic_choice later looks up, so it must start at 0
    // and have no gaps.
    prompt += std::to_string(i) + ") " + topic.title + ": " +
              (topic.summary ? std::string(base::first_chars(*topic.summary, kSummaryChars))
                             : "(no page yet)") +
              "\n";
  }
  prompt +=
      "\nDoes the message continue one of these topics, or start something new?\n"
      "Reply with ONLY a JSON object: {\"choice\": <topic number or \"new\">, \"confidence\": "
      "0.0-1.0}";
  return prompt;
}

std::optional<TopicChoice> read_topic_choice(std::string_view answer,
                                             const std::vector<topics::Topic>& candidates) {
  const auto json = topics::extract_json(answer);
  if (!json || !json->is_object()) return std::nullopt;
  // A confidence that is missing or not a number stays at 0.0, which is below the minimum, so such
  // an answer is refused.
  double confidence = 0.0;
  const auto found_confidence = json->find("confidence");
  if (found_confidence != json->end() && found_confidence->is_number()) {
    confidence = found_confidence->get<double>();
  }
  const auto found_choice = json->find("choice");
  if (found_choice == json->end()) return std::nullopt;
  const auto index = choice_index(*found_choice);
  // The minimum itself is enough: 0.6 passes and 0.59 does not. With three candidates index 3 is
  // refused, which keeps the access below in range.
  if (!index || confidence < kMinTopicConfidence || *index >= candidates.size()) {
    return std::nullopt;
  }
  const auto& topic = candidates[*index];
  return TopicChoice{topic.title, topic.id, confidence};
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments. The
// machinery reference below points into its own copy of chat.
runtime::Awaitable<std::optional<TopicChoice>> classify_topic(ChatDeps chat, std::string text) {
  const auto& machinery = chat.machinery;
  const auto candidates = collect_topic_candidates(chat, text);
  if (candidates.empty() || !machinery->provider()) co_return std::nullopt;
  model_client::ModelPrompt prompt{
      {model_client::Message{model_client::Role::User,
                             {model_client::block::Text{classifier_prompt(text, candidates)}}}},
      std::string(kClassifierSystem)};
  model_client::ModelOptions options;
  options.model = std::string(model_client::kTopicClassifierModel);
  options.max_tokens = kClassifierMaxTokens;
  const auto started = std::chrono::steady_clock::now();
  auto calling = machinery->provider()->stream(std::move(prompt), {}, std::move(options));
  auto stream = co_await std::move(calling);
  if (!stream) co_return std::nullopt;
  std::string answer;
  for (;;) {
    auto polling = stream->poll_next();
    auto item = co_await std::move(polling);
    if (!item) break;
    // An error in the middle of the stream discards the text gathered so far. The end of the
    // stream or a Stop event leads on to reading it.
    if (!*item) co_return std::nullopt;
    if (const auto* delta = std::get_if<model_client::event::TextDelta>(&**item)) {
      answer += delta->text;
    } else if (std::holds_alternative<model_client::event::Stop>(**item)) {
      break;
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  base::log().debug("router classify elapsed_ms={}", elapsed.count());
  co_return read_topic_choice(answer, candidates);
}

}  // namespace tavolen::core::chat
