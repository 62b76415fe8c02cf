#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The results of the file methods, each written into a JSON object.

// One entry of a directory listing as the file tree shows it.
struct FileTreeEntry {
  std::string name;  // invalid UTF-8 replaced by U+FFFD
  std::string path;  // the listed directory joined with the name, likewise
  bool is_dir = false;
  bool has_children = false;
  std::optional<std::uint64_t> created_ms;  // none where the file system keeps no birth time
  std::optional<std::uint64_t> modified_ms;
};

// The result of "fs/tree".
struct FileTreeResponse {
  std::vector<FileTreeEntry> entries;
};

// The result of "fs/stat": the file's size in bytes.
struct FileStatResponse {
  std::uint64_t size = 0;
};

// The result of "fs/readFile": the file's text.
struct FileReadResponse {
  std::string content;
};

// The result of "fs/previewImage": the rendered page or frame as a PNG data
// URL, and whether it is the first of several pages or a frame of a film.
struct FilePreviewResponse {
  std::string image;
  bool paged = false;
  bool media = false;
};

// {"created", "hasChildren", "kind", "modified", "name", "path"}; the times
// are null when unknown.
jsonrpc::Value to_json(const FileTreeEntry& entry);
jsonrpc::Value to_json(const FileTreeResponse& response);
jsonrpc::Value to_json(const FileStatResponse& response);
jsonrpc::Value to_json(const FileReadResponse& response);
jsonrpc::Value to_json(const FilePreviewResponse& response);

}  // namespace tavolen::protocol
