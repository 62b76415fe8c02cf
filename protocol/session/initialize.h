#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/error_object.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The handshake records of "initialize". Members are declared in their
// array-form order; optional members are written only when present, flags
// only when true and lists only when not empty.

struct ClientInfo {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> title;
  friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
};

struct ServerInfo {
  std::string name;
  std::string version;
  friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};

struct AcpCapability {
  bool spawn = false;
  bool peer_message = false;
  bool bridge = false;
  friend bool operator==(const AcpCapability&, const AcpCapability&) = default;
};

struct ClientCapabilities {
  std::vector<std::string> opt_out_notification_methods;
  std::optional<AcpCapability> acp;
  friend bool operator==(const ClientCapabilities&, const ClientCapabilities&) = default;
};

struct ServerCapabilities {
  std::vector<std::string> opt_out_notification_methods;
  std::optional<AcpCapability> acp;
  friend bool operator==(const ServerCapabilities&, const ServerCapabilities&) = default;
};

struct InitializeParams {
  ClientInfo client_info;
  std::optional<std::uint32_t> protocol_version;
  std::optional<ClientCapabilities> capabilities;
  friend bool operator==(const InitializeParams&, const InitializeParams&) = default;
};

// Params of "initialize" as a request carries them: none (or null) is a
// handshake without a record; anything else must read as InitializeParams.
struct InitializeRequestParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsNull;
  std::optional<InitializeParams> handshake;
  friend bool operator==(const InitializeRequestParams&, const InitializeRequestParams&) = default;
};

struct InitializeResponse {
  ServerInfo server_info;
  std::optional<std::uint32_t> protocol_version;
  ServerCapabilities capabilities;
  friend bool operator==(const InitializeResponse&, const InitializeResponse&) = default;
};

bool from_json(const jsonrpc::Value& value, ClientInfo& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ServerInfo& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, AcpCapability& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ClientCapabilities& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ServerCapabilities& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, InitializeParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, InitializeRequestParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, InitializeResponse& out, jsonrpc::Path path);

jsonrpc::Value to_json(const ClientInfo& info);
jsonrpc::Value to_json(const ServerInfo& info);
jsonrpc::Value to_json(const AcpCapability& acp);
jsonrpc::Value to_json(const ClientCapabilities& capabilities);
jsonrpc::Value to_json(const ServerCapabilities& capabilities);
jsonrpc::Value to_json(const InitializeParams& params);
jsonrpc::Value to_json(const InitializeResponse& response);

// The one protocol version this build speaks.
inline constexpr std::uint32_t kProtocolVersion = 1;

// The version a request negotiates: 1 when params were read and name a
// version other than 0 (any higher version included), else none.
std::optional<std::uint32_t> negotiate_protocol_version(
    const std::optional<InitializeParams>& params);

// The answer to "initialize": the server's identity and capabilities as the
// core was built, with the agent capabilities (spawn and peer messages)
// switched on when a version was negotiated. The client's identity and
// capabilities are only validated, never used.
InitializeResponse answer_initialize(const std::optional<InitializeParams>& params,
                                     const ServerInfo& server_info,
                                     const ServerCapabilities& server_capabilities);

// The request handler's whole step: absent or null params read nothing;
// present params that do not read give the invalid-params error.
std::expected<jsonrpc::Value, jsonrpc::JsonRpcErrorObject> handle_initialize(
    const std::optional<jsonrpc::Value>& params, const ServerInfo& server_info,
    const ServerCapabilities& server_capabilities);

// What the application sends: client "tavolen-app" 0.1.0 titled "Tavolen",
// protocol version 1, capabilities with an empty opt-out list and an agent
// capability record whose flags are all false.
InitializeParams application_initialize_params();

}  // namespace tavolen::protocol
