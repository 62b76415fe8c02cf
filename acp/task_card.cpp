#include "acp/task_card.h"

#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "runtime/try.h"

namespace tavolen::acp {
namespace {

constexpr std::string_view kTitle = "taskTitle";
constexpr std::string_view kGoals = "goals";
constexpr std::string_view kReviewArtifact = "reviewArtifact";

}  // namespace

bool from_json(const protocol::Value& value, TaskCard& out, protocol::Path path) {
  protocol::ObjectMapper o(value, path, "TaskCard", 3);
  return o && o.map(kTitle, out.task_title) && o.map_default(kGoals, out.goals) &&
         o.map_optional(kReviewArtifact, out.review_artifact) && o.done();
}

std::expected<TaskCard, protocol::JsonError> TaskCard::from_json_bytes(std::string_view bytes) {
  const protocol::ParsedJson parsed = TRY(protocol::read_json(bytes));
  for (const std::string_view key : {kTitle, kGoals, kReviewArtifact}) {
    if (parsed.has_duplicate(nlohmann::json::json_pointer(), key)) {
      return std::unexpected(protocol::JsonError{"duplicate field `" + std::string(key) + "`"});
    }
  }
  auto card = protocol::read_record<TaskCard>(parsed.value);
  if (!card) return std::unexpected(protocol::JsonError{std::move(card.error().message)});
  return std::move(*card);
}

protocol::Value to_json(const TaskCard& card) {
  protocol::Value value = {{kTitle, card.task_title}};
  if (!card.goals.empty()) value[kGoals] = card.goals;
  if (card.review_artifact) value[kReviewArtifact] = *card.review_artifact;
  return value;
}

std::string to_json_text(const TaskCard& card) {
  std::string text = "{";
  const auto member = [&text](std::string_view key) {
    if (text.size() > 1) text += ',';
    protocol::write_json_string(key, text);
    text += ':';
  };
  member(kTitle);
  protocol::write_json_string(card.task_title, text);
  if (!card.goals.empty()) {
    member(kGoals);
    text += '[';
    for (std::size_t i = 0; i < card.goals.size(); ++i) {
      if (i != 0) text += ',';
      protocol::write_json_string(card.goals[i], text);
    }
    text += ']';
  }
  if (card.review_artifact) {
    member(kReviewArtifact);
    protocol::write_json_string(*card.review_artifact, text);
  }
  return text + "}";
}

}  // namespace tavolen::acp
