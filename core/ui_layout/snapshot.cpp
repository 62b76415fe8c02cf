#include "core/ui_layout/snapshot.h"

#include "base/decimal.h"
#include "core/ui_layout/pretty_json.h"
#include "core/ui_layout/snapshot_text_reader.h"
#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::ui_layout {
namespace {

// Line and column (both from 1, columns in bytes) of the byte at `offset`,
// counted as the JSON reader counts them.
jsonrpc::JsonError error_at(std::string message, std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return jsonrpc::JsonError{std::move(message), line, column};
}

// The offset of a line and column as error_at counts them.
std::size_t offset_of(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t offset = 0;
  for (std::size_t current = 1; current < line && offset < text.size(); ++offset) {
    if (text[offset] == '\n') ++current;
  }
  return std::min(offset + column - 1, text.size());
}

}  // namespace

std::expected<Snapshot, jsonrpc::JsonError> Snapshot::from_json_text(std::string_view text) {
  // The JSON reader judges the syntax (and the nesting limit) of the whole
  // text; the record reader then walks the text in order. Whichever fault
  // comes first in the text is reported, a fault of the record winning a tie
  // (a comma before the closing bracket of a full record array is a
  // "trailing comma", not a missing value).
  const auto parsed = jsonrpc::read_json(text);
  const std::size_t syntax_offset =
      parsed ? text.size() : offset_of(text, parsed.error().line, parsed.error().column);
  SnapshotTextReader reader(text, syntax_offset + 1);
  Snapshot snapshot;
  if (reader.read(snapshot)) {
    if (!parsed) return std::unexpected(parsed.error());
    return snapshot;
  }
  const SnapshotTextReader::Failure& failure = reader.failure();
  if (!parsed && (failure.syntax || failure.offset > syntax_offset)) {
    return std::unexpected(parsed.error());
  }
  if (failure.syntax) {
    // The text is well-formed, so the record reader cannot have stopped on
    // its syntax; report where it stopped rather than hide the fault.
    return std::unexpected(error_at("malformed snapshot text", text, failure.offset));
  }
  return std::unexpected(error_at(failure.message, text, failure.offset));
}

std::string Snapshot::to_pretty_json() const {
  std::string out = "{\n  \"version\": " + std::to_string(version) +
                    ",\n  \"created_at_ms\": " + base::to_decimal(created_at_ms) +
                    ",\n  \"reason\": ";
  jsonrpc::write_json_string(reason, out);
  out += ",\n  \"patch\": ";
  write_pretty_json(patch, out, 1);
  out += ",\n  \"layout\": ";
  write_pretty_json(to_ordered_json(layout), out, 1);
  out += "\n}";
  return out;
}

}  // namespace tavolen::core::ui_layout
