/*
 * Fills the four members of a browser command's answer in turn, stopping at the first map that
 * returns false.
 */
#include "protocol/browser/command_result_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, BrowserCommandResultParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  return o.map("id", out.id) && o.map("ok", out.ok) && o.map("data", out.data) &&
         o.map("error", out.error);
}

}  // namespace tavolen::protocol
