/*
 * Reads the params of the recall requests and writes the result of an edit.
 */
#include "protocol/search/recall_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, RecallQueryParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "RecallQueryParams");
  return o && o.map("query", out.query) && o.done();
}

bool from_json(const jsonrpc::Value& value, RecallFactEditParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "RecallFactEditParams");
  // Only factId is required: with neither text nor delete the record still reads, leaving text
  // empty and delete_fact false.
  return o && o.map("factId", out.fact_id) && o.map_optional("text", out.text) &&
         o.map_default("delete", out.delete_fact) && o.done();
}

jsonrpc::Value to_json(const RecallFactEditResult& result) {
  return jsonrpc::Value{{"ok", result.ok}};
}

}  // namespace tavolen::protocol
