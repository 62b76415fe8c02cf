/*
 * Walks the text of one snapshot from left to right, with pos_ as the shared cursor, and fills the
 * Snapshot as it goes. read_record takes a record as an object or an array and hands the field's
 * index to a lambda, so one lambda per record serves both forms. Layout, node and children readers
 * call one another as deep as the tree nests, while take_value cuts out one whole value and has
 * the JSON reader parse it. A failing step sets failure_ and returns false, and its callers return
 * at once, so the first fault is kept.
 */
#include "core/ui_layout/snapshot_text_reader.h"

#include "jsonrpc/json_reader.h"
#include "jsonrpc/read_errors.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::core::ui_layout {
namespace {

using Json = nlohmann::json;

constexpr Uint128 kMaxUint128 = ~Uint128{0};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The limit is clamped to the text's size, so an index below limit_ is also a valid index into
// text_.
SnapshotTextReader::SnapshotTextReader(std::string_view text, std::size_t limit)
    : text_(text), limit_(std::min(limit, text.size())) {}

// Stops right after the record's closing bracket; text beyond it is not examined. On false, `out`
// may be partly filled and must be discarded.
bool SnapshotTextReader::read(Snapshot& out) {
  return read_record(kSnapshotShape, [&](std::size_t index) {
    switch (index) {
      case kSnapshotVersion:
        return read_version(out.version);
      case kSnapshotCreatedAt:
        return read_millis(out.created_at_ms);
      case kSnapshotReason:
        return read_text(out.reason);
      case kSnapshotPatch: {
        std::size_t last = 0;
        return take_value(out.patch, last);
      }
      default:
        return read_layout(out.layout);
    }
  });
}

template <class ReadField>
bool SnapshotTextReader::read_record(const RecordShape& shape, ReadField read_field) {
  skip_space();
  if (at_end()) return syntax();
  if (next_is('{')) return read_object(shape, read_field);
  if (next_is('[')) return read_array(shape, read_field);
  // Neither form of a record: the value is still read whole, so that the message can describe it.
  return wrong_type(jsonrpc::struct_expectation(shape.name));
}

template <class ReadField>
bool SnapshotTextReader::read_object(const RecordShape& shape, ReadField& read_field) {
  ++pos_;  // '{'
  std::vector<bool> seen(shape.fields.size(), false);
  skip_space();
  bool closed = consume('}');
  while (!closed) {
    skip_space();
    if (!next_is('"')) return syntax();
    Json key;
    std::size_t key_last = 0;
    // The key goes through the JSON reader so that escapes in it are decoded before the lookup.
    if (!take_value(key, key_last)) return false;
    const auto index = shape.find(key.get_ref<const std::string&>());
    // Only known fields are checked for duplicates, and before the colon is looked at. The offset
    // is that of the repeated key's closing quote.
    if (index && seen[*index]) {
      return fail("duplicate field `" + key.get<std::string>() + "`", key_last);
    }
    skip_space();
    if (!consume(':')) return syntax();
    skip_space();
    if (index) {
      seen[*index] = true;
      if (!read_field(*index)) return false;
    } else {
      // The value of an unknown key is dropped, but it must still be readable JSON.
      Json skipped;
      std::size_t last = 0;
      if (!take_value(skipped, last)) return false;
    }
    skip_space();
    if (consume('}')) break;
    // After a comma the loop insists on a quote, so `{"id":"a",}` is a syntax error at the brace,
    // unlike the "trailing comma" failure of an array.
    if (!consume(',')) return syntax();
  }
  // Missing fields can be known only once the object has closed. The first one in field order is
  // reported, at the offset of the closing brace.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required && !seen[i]) {
      return fail(jsonrpc::missing_field_error(shape.fields[i].key), pos_ - 1);
    }
  }
  return true;
}

template <class ReadField>
bool SnapshotTextReader::read_array(const RecordShape& shape, ReadField& read_field) {
  ++pos_;  // '['
  std::size_t count = 0;
  skip_space();
  bool closed = consume(']');
  while (!closed && count < shape.fields.size()) {
    if (!read_field(count)) return false;
    ++count;
    skip_space();
    if (consume(']')) {
      closed = true;
      break;
    }
    if (!consume(',')) return syntax();
    skip_space();
    // In `["a",]` the failure is placed at offset 5, the closing bracket, not at the comma.
    if (next_is(']')) return fail("trailing comma", pos_);
  }
  // Reached without a closing bracket when a comma follows the last field: `["a","b",null,[],5]`
  // as a node fails at the offset of the 5.
  if (!closed) {
    if (at_end()) return syntax();
    return fail("trailing characters", pos_);
  }
  if (count < shape.required_count()) {
    return fail(jsonrpc::invalid_length_error(
                    count, jsonrpc::struct_length_expectation(shape.name, shape.fields.size())),
                pos_ - 1);
  }
  return true;
}

bool SnapshotTextReader::read_layout(UiLayout& out) {
  return read_record(kLayoutShape, [&](std::size_t) { return read_node(out.root); });
}

bool SnapshotTextReader::read_node(Node& out) {
  return read_record(kNodeShape, [&](std::size_t index) {
    switch (index) {
      case kNodeId:
        return read_text(out.id);
      case kNodeKind:
        return read_text(out.kind);
      case kNodeProps: {
        std::size_t last = 0;
        return take_value(out.props, last);
      }
      default:
        return read_children(out.children);
    }
  });
}

bool SnapshotTextReader::read_children(std::vector<Node>& out) {
  skip_space();
  if (!next_is('[')) return wrong_type("a sequence");
  ++pos_;
  out.clear();
  skip_space();
  if (consume(']')) return true;
  for (;;) {
    // The child is read in place. The reference is used only for this call, so later growth of the
    // vector does not matter.
    if (!read_node(out.emplace_back())) return false;
    skip_space();
    if (consume(']')) return true;
    if (!consume(',')) return syntax();
    skip_space();
    if (next_is(']')) return fail("trailing comma", pos_);
  }
}

bool SnapshotTextReader::read_text(std::string& out) {
  Json value;
  std::size_t last = 0;
  if (!take_value(value, last)) return false;
  if (!value.is_string()) return fail(jsonrpc::invalid_type_error(value, "a string"), last);
  out = value.get<std::string>();
  return true;
}

bool SnapshotTextReader::read_version(std::int64_t& out) {
  Json value;
  std::size_t last = 0;
  if (!take_value(value, last)) return false;
  std::string error;
  if (!jsonrpc::read_integer(value, out, jsonrpc::Path(error))) return fail(error, last);
  return true;
}

// A run of decimal digits only: no sign, fraction or exponent. Its range is
// wider than a JSON value holds, so the digits are read from the text.
bool SnapshotTextReader::read_millis(Uint128& out) {
  skip_space();
  // A minus sign is refused before the digits are scanned, so a negative number is reported as out
  // of range, not as a wrong type.
  if (next_is('-')) return fail("number out of range", pos_);
  const std::size_t start = pos_;
  std::size_t end = start;
  while (end < limit_ && is_digit(text_[end])) ++end;
  const bool only_digits =
      end > start &&
      (end >= limit_ || (text_[end] != '.' && text_[end] != 'e' && text_[end] != 'E'));
  // For `1.5` the digit scan stops at the dot, and for `null` it finds nothing. Both are read
  // whole and reported as a wrong type. `12x` passes here as 12, and the caller then fails on the
  // x.
  if (!only_digits) {
    Json value;
    std::size_t last = 0;
    if (!take_value(value, last)) return false;
    return fail(jsonrpc::invalid_type_error(value, "u128"), last);
  }
  if (text_[start] == '0' && end - start > 1) return syntax();  // a leading zero is not JSON
  Uint128 value = 0;
  for (std::size_t i = start; i < end; ++i) {
    const auto digit = static_cast<unsigned>(text_[i] - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With a maximum of
    // 255 and value 25, digit 5 gives a bound of 25 and passes, while digit 6 gives 24 and fails.
    if (value > (kMaxUint128 - digit) / 10) return fail("number out of range", i);
    value = value * 10 + digit;
  }
  pos_ = end;
  out = value;
  return true;
}

bool SnapshotTextReader::take_value(Json& out, std::size_t& last) {
  skip_space();
  const std::size_t end = value_end(pos_);
  // Zero can mean failure because a real end lies beyond the start. The cursor moves only after a
  // successful parse, so syntax() points at the start of the bad value.
  if (end == 0) return syntax();
  auto parsed = jsonrpc::read_json(text_.substr(pos_, end - pos_));
  if (!parsed) return syntax();
  out = std::move(parsed->value);
  last = end - 1;
  pos_ = end;
  return true;
}

bool SnapshotTextReader::wrong_type(std::string_view expected) {
  Json value;
  std::size_t last = 0;
  if (!take_value(value, last)) return false;
  return fail(jsonrpc::invalid_type_error(value, expected), last);
}

// Finds where the value starting at `start` ends, without judging it: the
// JSON reader does that once the span is known.
std::size_t SnapshotTextReader::value_end(std::size_t start) const {
  if (start >= limit_) return 0;
  std::size_t depth = 0;
  std::size_t i = start;
  while (i < limit_) {
    const char c = text_[i];
    // Strings are stepped over whole, so brackets and commas inside them do not count; a backslash
    // also skips the next character, which may be a quote.
    if (c == '"') {
      for (++i; i < limit_ && text_[i] != '"'; ++i) {
        if (text_[i] == '\\') ++i;
      }
      if (i >= limit_) return 0;
      ++i;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++i;
    } else if (c == '}' || c == ']') {
      // A closing bracket at depth 0 belongs to the enclosing record: in `12]` the value ends at
      // 2. Both bracket kinds share one depth, so `[1}` yields a span that the JSON reader then
      // refuses.
      if (depth == 0) return i > start ? i : 0;
      --depth;
      ++i;
    } else if (depth == 0 && (c == ',' || c == ':' || is_space(c))) {
      return i > start ? i : 0;
    } else {
      ++i;
    }
    if (depth == 0 && (c == '"' || c == '}' || c == ']')) return i;
  }
  // A bare scalar may end at the limit itself; an open bracket there means that the value is cut
  // off.
  return depth == 0 && i > start ? i : 0;
}

void SnapshotTextReader::skip_space() {
  while (pos_ < limit_ && is_space(text_[pos_])) ++pos_;
}

bool SnapshotTextReader::consume(char c) {
  if (!next_is(c)) return false;
  ++pos_;
  return true;
}

bool SnapshotTextReader::fail(std::string message, std::size_t offset) {
  failure_ = Failure{std::move(message), offset, false};
  return false;
}

bool SnapshotTextReader::syntax() {
  failure_ = Failure{"", pos_, true};
  return false;
}

}  // namespace tavolen::core::ui_layout
