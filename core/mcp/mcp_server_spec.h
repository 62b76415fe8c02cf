#pragma once

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::core::mcp {

// How one MCP server is launched: the program, its arguments in order, and
// the variables added to (or replacing those of) the inherited environment.
struct McpServerSpec {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;

  friend bool operator==(const McpServerSpec&, const McpServerSpec&) = default;
};

// Server name to spec, in ascending byte order of the names.
using McpServerSpecs = std::map<std::string, McpServerSpec>;

// One spec in object form {"command", "args", "env"} (other keys skipped) or
// array form [command, args, env] with trailing fields optional. The error is
// a short description of the first problem.
std::expected<McpServerSpec, base::Error> mcp_server_spec_from_value(const nlohmann::json& value);

// Every entry of the "mcp_servers" object; the first entry that fails to
// read fails the whole read.
std::expected<McpServerSpecs, base::Error> mcp_server_specs_from_value(nlohmann::json value);

// The setting as the boot reads it: anything but an object of valid specs,
// or a spec object that names one of its fields twice in the stored text,
// gives no servers at all. The reason is dropped on purpose: a malformed
// setting disables every server without a word.
McpServerSpecs parse_servers(const jsonrpc::ParsedJson& setting);
McpServerSpecs parse_servers(const nlohmann::json& setting);

}  // namespace tavolen::core::mcp
