/*
 * Turns task cards into JSON and back. Reading goes from bytes to a parsed value, then through the
 * duplicate check, and only then to the field mapping; the two writers share the reader's key
 * names but build their output separately, so a new field has to be added to each.
 */
#include "acp/task_card.h"

#include "base/try.h"
#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::acp {
namespace {

constexpr std::string_view kTitle = "taskTitle";
constexpr std::string_view kGoals = "goals";
constexpr std::string_view kReviewArtifact = "reviewArtifact";

}  // namespace

// The order of the map calls is also the order of the array form, as in ["T", ["a"], "r"], so
// moving one changes what such files mean.
bool from_json(const jsonrpc::Value& value, TaskCard& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "TaskCard");
  return o && o.map(kTitle, out.task_title) && o.map_default(kGoals, out.goals) &&
         o.map_optional(kReviewArtifact, out.review_artifact) && o.done();
}

std::expected<TaskCard, jsonrpc::JsonError> TaskCard::from_json_bytes(std::string_view bytes) {
  const jsonrpc::ParsedJson parsed = TRY(jsonrpc::read_json(bytes));
  for (const std::string_view key : {kTitle, kGoals, kReviewArtifact}) {
    // The empty pointer means the top-level object, so repeats inside nested values are not looked
    // for.
    if (parsed.has_duplicate(nlohmann::json::json_pointer(), key)) {
      return std::unexpected(jsonrpc::JsonError{"duplicate field `" + std::string(key) + "`"});
    }
  }
  auto card = jsonrpc::read_record<TaskCard>(parsed.value);
  if (!card) return std::unexpected(jsonrpc::JsonError{std::move(card.error().message)});
  return std::move(*card);
}

jsonrpc::Value to_json(const TaskCard& card) {
  jsonrpc::Value value = {{kTitle, card.task_title}};
  if (!card.goals.empty()) value[kGoals] = card.goals;
  if (card.review_artifact) value[kReviewArtifact] = *card.review_artifact;
  return value;
}

std::string to_json_text(const TaskCard& card) {
  std::string text = "{";
  const auto member = [&text](std::string_view key) {
    // The text starts as "{", so a size above 1 means a member has already been written.
    if (text.size() > 1) text += ',';
    jsonrpc::write_json_string(key, text);
    text += ':';
  };
  member(kTitle);
  jsonrpc::write_json_string(card.task_title, text);
  if (!card.goals.empty()) {
    member(kGoals);
    text += '[';
    for (std::size_t i = 0; i < card.goals.size(); ++i) {
      if (i != 0) text += ',';
      jsonrpc::write_json_string(card.goals[i], text);
    }
    text += ']';
  }
  // Tests presence, not content: an empty string is still written.
  if (card.review_artifact) {
    member(kReviewArtifact);
    jsonrpc::write_json_string(*card.review_artifact, text);
  }
  return text + "}";
}

}  // namespace tavolen::acp
