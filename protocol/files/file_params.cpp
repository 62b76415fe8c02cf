/*
 * Reads the params of the file methods, one overload for each params type, through a
 * LenientMapper. In each the path, or `from` for a move, is read first, so its failure is reported
 * before later members are looked at. An optional member left empty does not by itself mean the
 * request is complete: the handler still has to require it where the method needs it.
 */
#include "protocol/files/file_params.h"

namespace tavolen::protocol {

using jsonrpc::LenientMapper;
using jsonrpc::Path;
using jsonrpc::Value;

bool from_json(const Value& value, FilePathParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("path", out.path);
}

bool from_json(const Value& value, FileWriteParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("path", out.path) && o.map("content", out.content);
}

bool from_json(const Value& value, FileWriteBase64Params& out, Path path) {
  LenientMapper o(value, path);
  return o.map("path", out.path) && o.map("data", out.data);
}

bool from_json(const Value& value, FileCreateParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("path", out.path) && o.map("kind", out.kind);
}

bool from_json(const Value& value, FileDeleteParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("path", out.path) && o.map("permanent", out.permanent);
}

bool from_json(const Value& value, FileMoveParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("from", out.from) && o.map("to", out.to);
}

}  // namespace tavolen::protocol
