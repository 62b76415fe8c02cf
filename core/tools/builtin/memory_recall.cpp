/*
 * Translates a model's loosely typed arguments into a typed recall request, runs it on the memory
 * store and renders the hits as Markdown. Only a bad query is an error here; an odd count or scope
 * falls back to a default. The active space is passed in as a function, so the parsing can be used
 * without a spaces manager.
 */
#include "core/tools/builtin/memory_recall.h"

#include <fmt/format.h>

namespace tavolen::core::tools {
namespace {

using nlohmann::json;
using Scope = memory::RecallScope;

std::size_t count_of(const json& args) {
  const auto k = args.find("k");
  if (k == args.end() || !k->is_number_integer()) return kDefaultRecallCount;
  // Unsigned values are taken first, because one above the int64 range would come out negative if
  // read as int64.
  if (k->is_number_unsigned()) return k->get<std::size_t>();
  const auto value = k->get<std::int64_t>();
  // A negative count cast to size_t would become a huge one, so -2 gives 8, while 0 stays 0.
  return value < 0 ? kDefaultRecallCount : static_cast<std::size_t>(value);
}

std::optional<std::string> recall_string_member(const json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

Scope scope_of(const json& args, const std::function<std::optional<std::string>()>& active_space) {
  const auto scope = args.find("scope");
  if (scope == args.end()) return {Scope::ProjectOrGlobal{active_space()}};
  if (*scope == "this_conv") {
    // The model may name its conversation itself; nothing else adds the key.
    if (auto conversation = recall_string_member(args, "conversation_id")) {
      return {Scope::Conversation{protocol::ThreadId(std::move(*conversation))}};
    }
    // With no usable conversation id the recall widens to all turns instead of failing.
    return {Scope::All{}};
  }
  if (scope->is_object()) {
    // The project is tried first and wins when both are strings; a project of another type falls
    // through to the conversation.
    if (auto project = recall_string_member(*scope, "project")) return {Scope::Project{*project}};
    if (auto conversation = recall_string_member(*scope, "conversation")) {
      return {Scope::Conversation{protocol::ThreadId(std::move(*conversation))}};
    }
  }
  return {Scope::All{}};
}

std::string hit_line(const memory::RecallHit& hit) {
  const auto& turn = hit.turn;
  const std::string provenance = turn.provenance ? ", " + *turn.provenance : "";
  return fmt::format("- **{}** (conv `{}` #{}, {}{}): {}", turn.role, turn.conversation_id,
                     turn.turn_index, turn.source, provenance, turn.content);
}

}  // namespace

std::expected<RecallRequest, std::string> read_recall_args(
    const json& args, const std::function<std::optional<std::string>()>& active_space) {
  if (!args.is_object() || !args.contains("query") || !args["query"].is_string()) {
    return std::unexpected("missing string arg `query`");
  }
  return RecallRequest{args["query"].get<std::string>(), count_of(args),
                       scope_of(args, active_space)};
}

json format_recall_hits(const std::vector<memory::RecallHit>& hits) {
  std::string markdown;
  for (const auto& hit : hits) {
    // A hit's line is never empty, so empty text means the first hit, and no newline leads or
    // trails.
    if (!markdown.empty()) markdown += '\n';
    markdown += hit_line(hit);
  }
  if (hits.empty()) markdown = "No matching turns.";
  return json{{"count", hits.size()}, {"markdown", std::move(markdown)}};
}

std::optional<std::string> MemoryRecall::active_space() const {
  if (!spaces_) return std::nullopt;
  // An unreadable or empty setting counts as no active space.
  auto slug = spaces_->store().select_active_space().value_or(std::nullopt);
  if (!slug || slug->empty()) return std::nullopt;
  return slug;
}

ToolResult MemoryRecall::call(const json& args) const {
  // The lambda holds `this` only for the length of this call, so it cannot outlive the tool.
  auto request = read_recall_args(args, [this] { return active_space(); });
  if (!request) return std::unexpected(std::move(request).error());
  auto hits = memory_->recall_episodic(request->query, request->k, request->scope);
  if (!hits) return std::unexpected(hits.error().to_string());
  return format_recall_hits(*hits);
}

}  // namespace tavolen::core::tools
