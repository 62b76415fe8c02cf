/*
 * Turns one transcript line into a typed record in two stages: the JSON parser builds an object
 * and lists its repeated keys, then the decoder picks members out of that object by "kind" and,
 * for an item, by "type". A Members object wraps the parsed object for the length of one decode;
 * its getters move values out and leave the first failure in a shared error text. Parse failures
 * keep the parser's own position, while failures of the record's shape are placed at the end of
 * the line's value.
 */
#include "core/rollout/rollout_line_reader.h"

#include <array>
#include <optional>
#include <span>

#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_skipping.h"
#include "jsonrpc/read_errors.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::core::rollout {
namespace {

using Json = nlohmann::json;

// Positions matter here: the decoder takes index 0 as the header and the other index as an item.
constexpr std::array<std::string_view, 2> kKinds{"meta", "item"};
// Used only to refuse repeats. A header key left out of this list could stand twice in a line
// without an error.
constexpr std::array<std::string_view, 6> kMetaKeys{"kind",      "threadId",         "source",
                                                    "createdAt", "baseInstructions", "forkOf"};
constexpr std::array<std::string_view, 2> kTagKeys{"kind", "type"};
// The index found here selects the case in read_item and item_keys, so all three must keep the
// same order, and the spellings must match what type_name() writes.
constexpr std::array<std::string_view, 6> kItemTypes{
    "model_request", "user_message", "assistant_message", "reasoning", "tool_call", "tool_result"};

// The members of the line's own object, taken one by one. Values are moved
// out, so a large "body" or "input" is not copied.
class Members {
 public:
  explicit Members(Json::object_t& members) : members_(members) {}

  const std::string& error() const { return error_; }

  // Keeps the first message only and returns false, so a getter can report and leave in one
  // statement.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  Json* find(std::string_view key) {
    const auto found = members_.find(key);
    return found == members_.end() ? nullptr : &found->second;
  }

  // Strings are moved out of the parsed value, not copied.
  bool string(std::string_view key, std::string& out) {
    // A present null passes require and fails the string check, so it is reported as a wrong type,
    // not as a missing field.
    Json* value = require(key);
    if (value == nullptr) return false;
    if (!value->is_string()) return fail(jsonrpc::invalid_type_error(*value, "a string"));
    out = std::move(value->get_ref<std::string&>());
    return true;
  }

  // `out` is assigned only once the text has been read, so a failure leaves it as it was.
  template <class Id>
  bool id(std::string_view key, Id& out) {
    std::string text;
    if (!string(key, text)) return false;
    out = Id(std::move(text));
    return true;
  }

  // Missing and null both read as absent.
  bool optional_string(std::string_view key, std::optional<std::string>& out) {
    // Absence has to be settled before string() is called, since that would report a missing key
    // or a null as an error.
    Json* value = find(key);
    if (value == nullptr || value->is_null()) return true;
    std::string text;
    if (!string(key, text)) return false;
    out = std::move(text);
    return true;
  }

  // The reader gets the error text through path(), so a value such as 1.5 leaves its message where
  // error() finds it.
  bool integer(std::string_view key, std::int64_t& out) {
    Json* value = require(key);
    return value && jsonrpc::read_integer(*value, out, path());
  }

  // Only presence is required: `"body":null` is accepted and gives a null value.
  bool any(std::string_view key, Json& out) {
    Json* value = require(key);
    if (value == nullptr) return false;
    out = std::move(*value);
    return true;
  }

  // Only a missing key reads as false; an explicit null goes to read_bool and is refused.
  bool boolean_or_false(std::string_view key, bool& out) {
    Json* value = find(key);
    if (value == nullptr) {
      out = false;
      return true;
    }
    return jsonrpc::read_bool(*value, out, path());
  }

  // The variant's tag under `key`, as its index in `names`.
  std::optional<std::size_t> tag(std::string_view key, std::span<const std::string_view> names) {
    // The name is moved out of the object, so a tag can be looked up once per line.
    std::string name;
    if (!string(key, name)) return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    fail(jsonrpc::unknown_variant_error(name, names));
    return std::nullopt;
  }

 private:
  Json* require(std::string_view key) {
    Json* value = find(key);
    if (value == nullptr) fail(jsonrpc::missing_field_error(key));
    return value;
  }
  jsonrpc::Path path() { return jsonrpc::Path(error_); }

  Json::object_t& members_;
  std::string error_;
};

// A known key given twice in the line's own object.
std::optional<std::string> repeated_known_key(const jsonrpc::ParsedJson& parsed,
                                              std::span<const std::string_view> known) {
  // The built object holds one value per key, so repeats can only be seen in the parser's own
  // list. Unknown keys in that list are passed over.
  for (const auto& duplicate : parsed.duplicates) {
    // Nested objects are free-form JSON.
    if (duplicate.object != jsonrpc::DuplicatePlace::kNoPlace) continue;
    for (std::string_view key : known) {
      if (duplicate.name == key) return "duplicate field `" + duplicate.name + "`";
    }
  }
  return std::nullopt;
}

// The && chain stops at the first failure, so the error names the first bad member in this order,
// not in the line's order. On false, `meta` may be partly filled and must be dropped.
bool read_meta(Members& members, SessionMeta& meta) {
  std::optional<std::string> fork_of;
  if (!(members.id("threadId", meta.thread_id) && members.string("source", meta.source) &&
        members.integer("createdAt", meta.created_at) &&
        members.optional_string("baseInstructions", meta.base_instructions) &&
        members.optional_string("forkOf", fork_of))) {
    return false;
  }
  if (fork_of) meta.fork_of = protocol::ThreadId(std::move(*fork_of));
  return true;
}

// `type` is an index into kItemTypes, which tag() keeps within 0 to 5, so the default case stands
// for 5, the tool result.
std::optional<RolloutItem> read_item(Members& members, std::size_t type) {
  switch (type) {
    case 0: {
      RolloutItem::ModelRequest item;
      if (!members.any("body", item.body)) return std::nullopt;
      return item;
    }
    case 1: {
      RolloutItem::UserMessage item;
      if (!members.string("content", item.content)) return std::nullopt;
      return item;
    }
    case 2: {
      RolloutItem::AssistantMessage item;
      if (!members.string("content", item.content)) return std::nullopt;
      return item;
    }
    case 3: {
      RolloutItem::Reasoning item;
      if (!members.string("content", item.content)) return std::nullopt;
      return item;
    }
    case 4: {
      RolloutItem::ToolCall item;
      if (!(members.string("tool_use_id", item.tool_use_id) && members.string("name", item.name) &&
            members.any("input", item.input))) {
        return std::nullopt;
      }
      return item;
    }
    default: {
      RolloutItem::ToolResult item;
      if (!(members.string("tool_use_id", item.tool_use_id) &&
            members.string("content", item.content) &&
            members.boolean_or_false("is_error", item.is_error))) {
        return std::nullopt;
      }
      return item;
    }
  }
}

// Repeats count only for keys the type uses: a user message may hold "input" twice, because there
// it is an unknown key. The arrays are static, so the returned span stays valid.
std::span<const std::string_view> item_keys(std::size_t type) {
  static constexpr std::array<std::string_view, 3> kBody{"kind", "type", "body"};
  static constexpr std::array<std::string_view, 3> kContent{"kind", "type", "content"};
  static constexpr std::array<std::string_view, 5> kCall{"kind", "type", "tool_use_id", "name",
                                                         "input"};
  static constexpr std::array<std::string_view, 5> kResult{"kind", "type", "tool_use_id", "content",
                                                           "is_error"};
  switch (type) {
    case 0:
      return kBody;
    case 4:
      return kCall;
    case 5:
      return kResult;
    default:
      return kContent;
  }
}

// A failure of the record's shape is placed at the end of the line's value.
LineError shape_error(std::string_view line, std::string message) {
  // Trailing white space is not counted: `{"kind":"note"}` followed by two spaces is 17 bytes
  // long, yet the error is placed at column 15.
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r' ||
                     line[end - 1] == '\n')) {
    --end;
  }
  return LineError{false, jsonrpc::JsonError{std::move(message), 1, end}.to_string()};
}

}  // namespace

std::expected<RolloutLine, LineError> decode_rollout_line(std::string_view line,
                                                          RequestBodies bodies) {
  // "body" is a model request's only member of any size; on a line of any
  // other type it is an unknown key, whose value is not kept either.
  static constexpr std::array<std::string_view, 1> kBodyMember{"body"};
  auto parsed = bodies == RequestBodies::kChecked ? jsonrpc::read_json_skipping(line, kBodyMember)
                                                  : jsonrpc::read_json(line);
  if (!parsed) {
    // The torn mark rests on the wording of the parser's description, so a change to that text
    // would turn torn lines into plain invalid ones.
    const bool torn = parsed.error().description.starts_with("EOF while parsing");
    return std::unexpected(LineError{torn, parsed.error().to_string()});
  }
  if (!parsed->value.is_object()) {
    return std::unexpected(shape_error(
        line, jsonrpc::invalid_type_error(parsed->value, "internally tagged enum RolloutLine")));
  }
  // Members keeps a reference into `parsed`, which therefore has to outlive it. The object check
  // above guarantees the pointer is not null.
  Members members(*parsed->value.get_ptr<Json::object_t*>());
  const auto fail = [&](std::string message) {
    return std::unexpected(shape_error(line, std::move(message)));
  };

  const std::optional<std::size_t> kind = members.tag("kind", kKinds);
  if (!kind) return fail(members.error());
  if (*kind == 0) {
    // Repeats are looked for before any member is read, so a line with both a repeated key and a
    // missing member reports the repeat.
    if (auto repeated = repeated_known_key(*parsed, kMetaKeys)) return fail(*repeated);
    SessionMeta meta;
    if (!read_meta(members, meta)) return fail(members.error());
    return RolloutLine{std::move(meta)};
  }

  // A repeated "type" is refused before it can choose which members are read.
  if (auto repeated = repeated_known_key(*parsed, kTagKeys)) return fail(*repeated);
  const std::optional<std::size_t> type = members.tag("type", kItemTypes);
  if (!type) return fail(members.error());
  // The remaining known keys depend on the type, so this check has to wait until the tag is
  // resolved.
  if (auto repeated = repeated_known_key(*parsed, item_keys(*type))) return fail(*repeated);
  std::optional<RolloutItem> item = read_item(members, *type);
  if (!item) return fail(members.error());
  return RolloutLine{std::move(*item)};
}

}  // namespace tavolen::core::rollout
