/*
 * Converts the initialize records to and from their wire form and answers the request.
 * handle_initialize reads the params, answer_initialize builds the response from the server's own
 * records and the negotiated version, and to_json writes it. Nested records go through their own
 * overloads, so a failure in one stops the whole read.
 */
#include "protocol/session/initialize.h"

#include <utility>

namespace tavolen::protocol {
namespace {

// Client and server capabilities have the same two fields, so one reader serves both; name tells
// the mapper which record it is reading.
template <class Capabilities>
bool read_capabilities(const jsonrpc::Value& value, Capabilities& out, jsonrpc::Path path,
                       std::string_view name) {
  jsonrpc::ObjectMapper o(value, path, name);
  return o && o.map_default("optOutNotificationMethods", out.opt_out_notification_methods) &&
         o.map_optional("acp", out.acp) && o.done();
}

template <class Capabilities>
jsonrpc::Value write_capabilities(const Capabilities& capabilities) {
  // Starting from an explicit object makes capabilities with nothing to write come out as {} and
  // not as null.
  jsonrpc::Value out = jsonrpc::Value::object();
  if (!capabilities.opt_out_notification_methods.empty()) {
    out["optOutNotificationMethods"] = capabilities.opt_out_notification_methods;
  }
  if (capabilities.acp) out["acp"] = to_json(*capabilities.acp);
  return out;
}

}  // namespace

bool from_json(const jsonrpc::Value& value, ClientInfo& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ClientInfo");
  return o && o.map("name", out.name) && o.map_optional("version", out.version) &&
         o.map_optional("title", out.title) && o.done();
}

bool from_json(const jsonrpc::Value& value, ServerInfo& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ServerInfo");
  return o && o.map("name", out.name) && o.map("version", out.version) && o.done();
}

bool from_json(const jsonrpc::Value& value, AcpCapability& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "AcpCapability");
  return o && o.map_default("spawn", out.spawn) && o.map_default("peerMessage", out.peer_message) &&
         o.map_default("bridge", out.bridge) && o.done();
}

bool from_json(const jsonrpc::Value& value, ClientCapabilities& out, jsonrpc::Path path) {
  return read_capabilities(value, out, path, "ClientCapabilities");
}

bool from_json(const jsonrpc::Value& value, ServerCapabilities& out, jsonrpc::Path path) {
  return read_capabilities(value, out, path, "ServerCapabilities");
}

bool from_json(const jsonrpc::Value& value, InitializeParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "InitializeParams");
  return o && o.map("clientInfo", out.client_info) &&
         o.map_optional("protocolVersion", out.protocol_version) &&
         o.map_optional("capabilities", out.capabilities) && o.done();
}

// Unlike in the params, capabilities is required here; only protocolVersion may be missing.
bool from_json(const jsonrpc::Value& value, InitializeResponse& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "InitializeResponse");
  return o && o.map("serverInfo", out.server_info) &&
         o.map_optional("protocolVersion", out.protocol_version) &&
         o.map("capabilities", out.capabilities) && o.done();
}

jsonrpc::Value to_json(const ClientInfo& info) {
  jsonrpc::Value out = {{"name", info.name}};
  if (info.version) out["version"] = *info.version;
  if (info.title) out["title"] = *info.title;
  return out;
}

jsonrpc::Value to_json(const ServerInfo& info) {
  return {{"name", info.name}, {"version", info.version}};
}

// A false flag is left out, which reads back as false through map_default, so a record with no
// flag set is written as {} and survives a round trip.
jsonrpc::Value to_json(const AcpCapability& acp) {
  jsonrpc::Value out = jsonrpc::Value::object();
  if (acp.spawn) out["spawn"] = true;
  if (acp.peer_message) out["peerMessage"] = true;
  if (acp.bridge) out["bridge"] = true;
  return out;
}

jsonrpc::Value to_json(const ClientCapabilities& capabilities) {
  return write_capabilities(capabilities);
}
jsonrpc::Value to_json(const ServerCapabilities& capabilities) {
  return write_capabilities(capabilities);
}

jsonrpc::Value to_json(const InitializeParams& params) {
  jsonrpc::Value out = {{"clientInfo", to_json(params.client_info)}};
  if (params.protocol_version) out["protocolVersion"] = *params.protocol_version;
  if (params.capabilities) out["capabilities"] = to_json(*params.capabilities);
  return out;
}

jsonrpc::Value to_json(const InitializeResponse& response) {
  jsonrpc::Value out = {{"serverInfo", to_json(response.server_info)},
                        {"capabilities", to_json(response.capabilities)}};
  if (response.protocol_version) out["protocolVersion"] = *response.protocol_version;
  return out;
}

std::optional<std::uint32_t> negotiate_protocol_version(
    const std::optional<InitializeParams>& params) {
  // The order matters: each test makes sure that the next one does not look into an empty
  // optional.
  if (!params || !params->protocol_version || *params->protocol_version == 0) return std::nullopt;
  return kProtocolVersion;
}

InitializeResponse answer_initialize(const std::optional<InitializeParams>& params,
                                     const ServerInfo& server_info,
                                     const ServerCapabilities& server_capabilities) {
  // The response holds its own copy of the capabilities, so switching flags on below leaves the
  // caller's record unchanged.
  InitializeResponse response{server_info, negotiate_protocol_version(params), server_capabilities};
  if (response.protocol_version) {
    // Keeps the flags the server was built with, or starts from all false when it had no record.
    // value_or makes its copy before emplace replaces the old record, so a bridge flag that was
    // true stays true.
    AcpCapability& acp =
        response.capabilities.acp.emplace(response.capabilities.acp.value_or(AcpCapability{}));
    acp.spawn = true;
    acp.peer_message = true;
  }
  return response;
}

bool from_json(const jsonrpc::Value& value, InitializeRequestParams& out, jsonrpc::Path path) {
  if (value.is_null()) {
    out.handshake.reset();
    return true;
  }
  // Read into a local first, so that a failed read leaves out.handshake as it was.
  InitializeParams handshake;
  if (!from_json(value, handshake, path)) return false;
  out.handshake = std::move(handshake);
  return true;
}

std::expected<jsonrpc::Value, jsonrpc::JsonRpcErrorObject> handle_initialize(
    const std::optional<jsonrpc::Value>& params, const ServerInfo& server_info,
    const ServerCapabilities& server_capabilities) {
  // The rule declared in InitializeRequestParams lets absent params take the same path as null,
  // which from_json turns into an empty handshake. Without it, absent params could not be answered
  // as an unversioned handshake.
  auto read = jsonrpc::read_params_by_rule<InitializeRequestParams>(params);
  if (!read) return std::unexpected(std::move(read).error());
  return to_json(answer_initialize(read->handshake, server_info, server_capabilities));
}

// Sends a non-zero version, so answer_initialize negotiates one and switches the agent flags on,
// although the flags sent here are all false.
InitializeParams application_initialize_params() {
  return InitializeParams{
      ClientInfo{"tavolen-app", "0.1.0", "Tavolen"},
      kProtocolVersion,
      ClientCapabilities{{}, AcpCapability{}},
  };
}

}  // namespace tavolen::protocol
