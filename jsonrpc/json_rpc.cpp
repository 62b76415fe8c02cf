/*
 * Turns a frame body into one of four message types and writes such messages back as compact JSON.
 * Decoding parses the text once, then hands the same mutable document to four shape readers in
 * turn, and the first that accepts moves its parts out into the message. Order carries meaning: a
 * body that fits two shapes becomes the earlier one. Encoding visits the variant and appends to a
 * single string.
 */
#include "jsonrpc/json_rpc.h"

#include <utility>

#include "jsonrpc/envelope_shape.h"
#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::jsonrpc {
namespace {

using Json = nlohmann::json;

// A null pointer is what gives none. A Json null passed in would come out as a held null, so
// treating null params as absent rests on what the shape hands over.
std::optional<Json> take_optional(Json* member) {
  if (member == nullptr) return std::nullopt;
  return std::move(*member);
}

// Each shape checks everything before it moves anything out of the held
// value, so a refused shape leaves the value intact for the next one.
std::optional<JsonRpcMessage> read_request(ParsedJson& document) {
  // In the array form the order of these calls gives the positions: id at 0, method at 1, params
  // at 2. The paths used further down depend on that order.
  EnvelopeShape shape(document, Json::json_pointer(), document.value);
  Json* id = shape.required("id");
  Json* method = shape.required("method");
  Json* params = shape.optional("params");
  // accepted() must come first: only after it may the required pointers be followed.
  if (!shape.accepted() || !method->is_string()) return std::nullopt;
  std::optional<RequestId> request_id = read_request_id(*id);
  if (!request_id) return std::nullopt;
  // Most requests repeat no member: they skip building the params' place.
  RepeatedMembers repeated;
  if (params != nullptr && !document.duplicates.empty()) {
    repeated = document.repeated_below(document.value.is_array() ? Json::json_pointer("/2")
                                                                 : Json::json_pointer("/params"));
  }
  // The is_string() test above is what lets get_ptr be followed here, as it gives null for any
  // other type. From here on the document has lost its method and params.
  return JsonRpcRequest{std::move(*request_id), std::move(*method->get_ptr<std::string*>()),
                        take_optional(params), std::move(repeated)};
}

// The id is not looked at, so a body with a method and an unusable id, such as 1.5, fails as a
// request and is accepted here.
std::optional<JsonRpcMessage> read_notification(ParsedJson& document) {
  EnvelopeShape shape(document, Json::json_pointer(), document.value);
  Json* method = shape.required("method");
  Json* params = shape.optional("params");
  if (!shape.accepted() || !method->is_string()) return std::nullopt;
  return JsonRpcNotification{std::move(*method->get_ptr<std::string*>()), take_optional(params)};
}

std::optional<JsonRpcMessage> read_response(ParsedJson& document) {
  EnvelopeShape shape(document, Json::json_pointer(), document.value);
  Json* id = shape.required("id");
  Json* result = shape.required("result");
  if (!shape.accepted()) return std::nullopt;
  std::optional<RequestId> request_id = read_request_id(*id);
  if (!request_id) return std::nullopt;
  // The result is moved whatever its type, so a null result still makes a response.
  return JsonRpcResponse{std::move(*request_id), std::move(*result)};
}

std::optional<JsonRpcMessage> read_error(ParsedJson& document) {
  EnvelopeShape shape(document, Json::json_pointer(), document.value);
  Json* id = shape.required("id");
  Json* error = shape.required("error");
  if (!shape.accepted()) return std::nullopt;
  std::optional<RequestId> request_id = read_request_id(*id);
  if (!request_id) return std::nullopt;
  // The error object is checked for repeated members too, and those are recorded by place: element
  // 1 of an array, or the member "error".
  const Json::json_pointer error_place =
      document.value.is_array() ? Json::json_pointer("/1") : Json::json_pointer("/error");
  std::optional<JsonRpcErrorObject> error_object = read_error_object(document, error_place, *error);
  if (!error_object) return std::nullopt;
  return JsonRpcError{std::move(*request_id), std::move(*error_object)};
}

// Integers go out bare and strings quoted, which keeps the ids 1 and "1" apart for the peer.
void write_request_id(const RequestId& id, std::string& out) {
  if (id.is_integer()) {
    out += std::to_string(id.integer());
  } else {
    write_json_string(id.string(), out);
  }
}

// Holds a reference to the caller's string, so its const call operators can append and the string
// must outlive the writer.
struct EnvelopeWriter {
  std::string& out;

  void operator()(const JsonRpcRequest& request) const {
    out += "{\"id\":";
    write_request_id(request.id, out);
    out += ",\"method\":";
    write_json_string(request.method, out);
    write_params(request.params);
    out += '}';
  }
  void operator()(const JsonRpcNotification& notification) const {
    out += "{\"method\":";
    write_json_string(notification.method, out);
    write_params(notification.params);
    out += '}';
  }
  void operator()(const JsonRpcResponse& response) const {
    out += "{\"id\":";
    write_request_id(response.id, out);
    out += ",\"result\":";
    write_json(response.result, out);
    out += '}';
  }
  void operator()(const JsonRpcError& error) const {
    out += "{\"id\":";
    write_request_id(error.id, out);
    out += ",\"error\":";
    write_error_object(error.error, out);
    out += '}';
  }

  void write_params(const std::optional<Json>& params) const {
    // Absent params write nothing, while params holding a Json null write "params":null.
    if (!params) return;
    out += ",\"params\":";
    write_json(*params, out);
  }
};

}  // namespace

std::expected<JsonRpcMessage, JsonError> decode_message(std::string_view body) {
  // A peer's broken text (a lone surrogate escape) is still a message to
  // answer: the escape reads as U+FFFD.
  std::expected<ParsedJson, JsonError> parsed =
      read_json(body, JsonReadOptions{.replace_lone_surrogates = true});
  if (!parsed) return std::unexpected(std::move(parsed).error());
  for (auto* shape : {&read_request, &read_notification, &read_response, &read_error}) {
    if (std::optional<JsonRpcMessage> message = shape(*parsed)) return std::move(*message);
  }
  // The JSON itself was well formed, so there is no place to point at and line and column are 0.
  return std::unexpected(
      JsonError{"data did not match any variant of untagged enum JsonRpcMessage", 0, 0});
}

std::string encode_message(const JsonRpcMessage& message) {
  std::string out;
  std::visit(EnvelopeWriter{out}, message);
  return out;
}

}  // namespace tavolen::jsonrpc
