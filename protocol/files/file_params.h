#pragma once

#include <optional>
#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The params of the file methods, read by the lenient rules
// (jsonrpc::LenientMapper): absent params or params that are no object
// answer "missing `path`" (or "missing `from`"). A path is resolved through
// the workspace guard before the members after it are needed, so those are
// read here as optional and required by the handler once the guard has
// answered; a path outside the workspace is refused before a missing
// content is.

// Params of "fs/tree", "fs/stat", "fs/readFile", "fs/openExternal",
// "fs/reveal" and "fs/previewImage".
struct FilePathParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string path;
  friend bool operator==(const FilePathParams&, const FilePathParams&) = default;
};

// Params of "fs/writeFile": the text to write whole.
struct FileWriteParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string path;
  std::optional<std::string> content;  // required once the path is resolved
  friend bool operator==(const FileWriteParams&, const FileWriteParams&) = default;
};

// Params of "fs/writeFileBase64": the bytes to write whole, in base64.
struct FileWriteBase64Params {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string path;
  std::optional<std::string> data;  // required once the path is resolved
  friend bool operator==(const FileWriteBase64Params&, const FileWriteBase64Params&) = default;
};

// Params of "fs/create": a folder when `kind` is "dir", else an empty file.
struct FileCreateParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string path;
  std::optional<std::string> kind;
  friend bool operator==(const FileCreateParams&, const FileCreateParams&) = default;
};

// Params of "fs/delete": to the trash unless `permanent` is true.
struct FileDeleteParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string path;
  bool permanent = false;
  friend bool operator==(const FileDeleteParams&, const FileDeleteParams&) = default;
};

// Params of "fs/move".
struct FileMoveParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string from;
  std::optional<std::string> to;  // required once `from` is resolved
  friend bool operator==(const FileMoveParams&, const FileMoveParams&) = default;
};

bool from_json(const jsonrpc::Value& value, FilePathParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, FileWriteParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, FileWriteBase64Params& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, FileCreateParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, FileDeleteParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, FileMoveParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
