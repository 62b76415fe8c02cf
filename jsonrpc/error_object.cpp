/*
 * Converts an error object between JSON and its struct. Reading matches the members through an
 * EnvelopeShape, then checks their types, and moves nothing until both have passed; writing
 * appends straight to the caller's string.
 */
#include "jsonrpc/error_object.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "jsonrpc/envelope_shape.h"
#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::jsonrpc {
namespace {

std::optional<std::int64_t> read_code(const nlohmann::json& value) {
  // Tested first because is_number_integer() is true for unsigned values as well.
  // 9223372036854775808, one above the signed maximum, gives none; -32600 takes the signed branch.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<JsonRpcErrorObject> read_error_object(const ParsedJson& document,
                                                    const nlohmann::json::json_pointer& where,
                                                    nlohmann::json& value) {
  EnvelopeShape shape(document, where, value);
  // In array form these calls take elements 0, 1 and 2, so their order is part of the format.
  nlohmann::json* code = shape.required("code");
  nlohmann::json* message = shape.required("message");
  nlohmann::json* data = shape.optional("data");
  // Must come before the dereferences below: acceptance guarantees that code and message are not
  // null pointers.
  if (!shape.accepted()) return std::nullopt;
  const std::optional<std::int64_t> code_value = read_code(*code);
  if (!code_value || !message->is_string()) return std::nullopt;
  // Every check has passed: the members can be moved out of the held value.
  JsonRpcErrorObject error{*code_value, std::move(*message->get_ptr<std::string*>()), std::nullopt};
  // A null "data" counts as absent, so writing the error back omits it.
  if (data != nullptr) error.data = std::move(*data);
  return error;
}

void write_error_object(const JsonRpcErrorObject& error, std::string& out) {
  out += "{\"code\":";
  out += std::to_string(error.code);
  out += ",\"message\":";
  write_json_string(error.message, out);
  if (error.data) {
    out += ",\"data\":";
    write_json(*error.data, out);
  }
  out += '}';
}

}  // namespace tavolen::jsonrpc
