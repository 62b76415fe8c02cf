/*
 * Serializes one record to a single line of JSON by appending to a caller's string, with members
 * in a fixed order and tags first. Only strings and free-form values go through the JSON writer;
 * names and tags are plain text and are copied as they are. The nesting check is separate:
 * encoding does not call it, so a caller who needs the line to be readable again has to ask first.
 */
#include "core/rollout/rollout_line_writer.h"

#include <charconv>

#include "jsonrpc/json_writer.h"

namespace tavolen::core::rollout {
namespace {

using jsonrpc::write_json;
using jsonrpc::write_json_string;

// Writes `,"name":` (or `"name":` for the first member).
void member(std::string_view name, std::string& out, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;  // every member name is a plain ASCII literal
  out += "\":";
}

void write_integer(std::int64_t value, std::string& out) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and `error` needs no check.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void write_meta(const SessionMeta& meta, std::string& out) {
  member("kind", out, true);
  out += "\"meta\"";
  member("threadId", out);
  write_json_string(meta.thread_id.str(), out);
  member("source", out);
  write_json_string(meta.source, out);
  member("createdAt", out);
  write_integer(meta.created_at, out);
  // Absent optionals leave no key behind, and the reader takes a missing key as absent.
  if (meta.base_instructions) {
    member("baseInstructions", out);
    write_json_string(*meta.base_instructions, out);
  }
  if (meta.fork_of) {
    member("forkOf", out);
    write_json_string(meta.fork_of->str(), out);
  }
}

// Visitor with one overload per alternative, so an alternative added to the variant without one
// here does not compile.
struct ItemFields {
  std::string& out;

  void operator()(const RolloutItem::ModelRequest& item) const {
    member("body", out);
    write_json(item.body, out);
  }
  void operator()(const RolloutItem::UserMessage& item) const { content(item.content); }
  void operator()(const RolloutItem::AssistantMessage& item) const { content(item.content); }
  void operator()(const RolloutItem::Reasoning& item) const { content(item.content); }
  void operator()(const RolloutItem::ToolCall& item) const {
    member("tool_use_id", out);
    write_json_string(item.tool_use_id, out);
    member("name", out);
    write_json_string(item.name, out);
    member("input", out);
    write_json(item.input, out);
  }
  void operator()(const RolloutItem::ToolResult& item) const {
    member("tool_use_id", out);
    write_json_string(item.tool_use_id, out);
    content(item.content);
    member("is_error", out);
    out += item.is_error ? "true" : "false";
  }

  void content(const std::string& text) const {
    member("content", out);
    write_json_string(text, out);
  }
};

void write_item(const RolloutItem& item, std::string& out) {
  member("kind", out, true);
  out += "\"item\"";
  member("type", out);
  out += '"';
  out += item.type_name();
  out += '"';
  std::visit(ItemFields{out}, item.value);
}

}  // namespace

// Appends to `out` without clearing it, and adds no line feed.
void encode_rollout_line(const RolloutLine& line, std::string& out) {
  out += '{';
  if (const auto* meta = std::get_if<SessionMeta>(&line.value)) {
    write_meta(*meta, out);
  } else {
    write_item(std::get<RolloutItem>(line.value), out);
  }
  out += '}';
}

std::string encode_rollout_line(const RolloutLine& line) {
  std::string out;
  encode_rollout_line(line, out);
  return out;
}

// Depth is counted only up to limit + 1, which bounds the recursion: with limit 126, a value 301
// levels deep gives 127.
std::size_t nesting_depth(const nlohmann::json& value, std::size_t limit) {
  if (!value.is_structured()) return 0;
  std::size_t deepest_child = 0;
  if (limit > 0) {
    for (const auto& child : value) {
      deepest_child = std::max(deepest_child, nesting_depth(child, limit - 1));
      // One child at the limit already puts this value past it, so its siblings cannot change the
      // answer.
      if (deepest_child >= limit) break;
    }
  }
  return 1 + deepest_child;
}

// Only request bodies and tool inputs hold free-form JSON; the other items are flat.
bool fits_nesting_limit(const RolloutItem& item) {
  const auto fits = [](const nlohmann::json& value) {
    return nesting_depth(value, kMaxItemValueNesting) <= kMaxItemValueNesting;
  };
  if (const auto* request = std::get_if<RolloutItem::ModelRequest>(&item.value)) {
    return fits(request->body);
  }
  if (const auto* call = std::get_if<RolloutItem::ToolCall>(&item.value)) return fits(call->input);
  return true;
}

}  // namespace tavolen::core::rollout
