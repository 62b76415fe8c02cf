/*
 * Writes the results of the file methods as JSON. A tree response is built from the entry
 * overload, called once for each entry in the order given.
 */
#include "protocol/files/file_results.h"

namespace tavolen::protocol {

using jsonrpc::Value;

namespace {
// Tests whether a time is present, not its value, so a time of 0 is written as 0 and only an
// unknown one as null.
Value file_time_or_null(const std::optional<std::uint64_t>& ms) {
  return ms ? Value(*ms) : Value();
}
}  // namespace

Value to_json(const FileTreeEntry& entry) {
  return Value{{"name", entry.name},
               {"path", entry.path},
               {"kind", entry.is_dir ? "dir" : "file"},
               {"hasChildren", entry.has_children},
               {"created", file_time_or_null(entry.created_ms)},
               {"modified", file_time_or_null(entry.modified_ms)}};
}

Value to_json(const FileTreeResponse& response) {
  // Made an array up front so that an empty directory gives "entries":[] and not null.
  Value entries = Value::array();
  for (const auto& entry : response.entries) entries.push_back(to_json(entry));
  return Value{{"entries", std::move(entries)}};
}

Value to_json(const FileStatResponse& response) { return Value{{"size", response.size}}; }

Value to_json(const FileReadResponse& response) { return Value{{"content", response.content}}; }

Value to_json(const FilePreviewResponse& response) {
  return Value{{"image", response.image}, {"paged", response.paged}, {"media", response.media}};
}

}  // namespace tavolen::protocol
