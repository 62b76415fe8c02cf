/*
 * Reads the MCP server setting into launch specs in two layers. The value readers report the first
 * problem as an error, and the parse_servers overloads on top turn an error into an empty map.
 * Object and array forms share the same three field readers, so both obey the same type rules.
 * Only the overload that takes a parsed text can see repeated fields, because the JSON value alone
 * no longer shows them.
 */
#include "core/mcp/mcp_server_spec.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/try.h"
#include "core/mcp/mcp_error.h"

namespace tavolen::core::mcp {

namespace {

using Read = std::expected<void, base::Error>;

Read read_command(const nlohmann::json& value, McpServerSpec& spec) {
  if (!value.is_string()) return std::unexpected(mcp_failure("`command` must be a string"));
  spec.command = value.get<std::string>();
  return {};
}

Read read_args(const nlohmann::json& value, McpServerSpec& spec) {
  const auto not_strings = [] { return mcp_failure("`args` must be an array of strings"); };
  if (!value.is_array()) return std::unexpected(not_strings());
  for (const auto& arg : value) {
    if (!arg.is_string()) return std::unexpected(not_strings());
    spec.args.push_back(arg.get<std::string>());
  }
  return {};
}

Read read_env(const nlohmann::json& value, McpServerSpec& spec) {
  if (!value.is_object()) return std::unexpected(mcp_failure("`env` must be an object of strings"));
  for (const auto& [name, text] : value.items()) {
    if (!text.is_string()) {
      return std::unexpected(mcp_failure("`env` value of `" + name + "` is not a string"));
    }
    spec.env.insert_or_assign(name, text.get<std::string>());
  }
  return {};
}

std::expected<McpServerSpec, base::Error> from_object(const nlohmann::json& value) {
  McpServerSpec spec;
  const auto command = value.find("command");
  if (command == value.end()) return std::unexpected(mcp_failure("missing field `command`"));
  TRY(read_command(*command, spec));
  // Only an absent key leaves the default. A key that is present with null still reaches its
  // reader and fails there.
  if (const auto args = value.find("args"); args != value.end()) TRY(read_args(*args, spec));
  if (const auto env = value.find("env"); env != value.end()) TRY(read_env(*env, spec));
  return spec;
}

std::expected<McpServerSpec, base::Error> from_array(const nlohmann::json& value) {
  if (value.empty()) return std::unexpected(mcp_failure("a spec array needs at least the command"));
  if (value.size() > 3) {
    return std::unexpected(mcp_failure("a spec array has at most three elements"));
  }
  // The size is now known to be 1 to 3, so value[0] exists and the other two need only their own
  // size test.
  McpServerSpec spec;
  TRY(read_command(value[0], spec));
  if (value.size() > 1) TRY(read_args(value[1], spec));
  if (value.size() > 2) TRY(read_env(value[2], spec));
  return spec;
}

constexpr std::array<std::string_view, 3> kFields{"command", "args", "env"};

bool names_a_field_twice(const jsonrpc::ParsedJson& setting) {
  // A name repeated in the setting itself has kNoPlace as its object, and one repeated in a
  // server's spec has an object whose parent is kNoPlace. So a server named twice passes,
  // `command` twice in one spec does not, and a repeat inside env lies too deep to count. The
  // kNoPlace test must come first, since the value is then used as an index.
  for (const auto& duplicate : setting.duplicates) {
    // Only a spec object (one level below the setting) has fields.
    if (duplicate.object == jsonrpc::DuplicatePlace::kNoPlace ||
        setting.places[duplicate.object].parent != jsonrpc::DuplicatePlace::kNoPlace) {
      continue;
    }
    for (const auto field : kFields) {
      if (duplicate.name == field) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<McpServerSpec, base::Error> mcp_server_spec_from_value(const nlohmann::json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return std::unexpected(mcp_failure("a spec must be an object or an array"));
}

std::expected<McpServerSpecs, base::Error> mcp_server_specs_from_value(nlohmann::json value) {
  if (!value.is_object()) return std::unexpected(mcp_failure("`mcp_servers` must be an object"));
  McpServerSpecs specs;
  for (auto& [name, entry] : value.items()) {  // nlohmann keeps names in byte order
    auto spec = mcp_server_spec_from_value(entry);
    // For {"b": {"args": []}} the text becomes "server `b`: missing field `command`".
    if (!spec) return std::unexpected(with_context("server `" + name + "`: ", spec.error()));
    specs.emplace(name, std::move(*spec));
  }
  return specs;
}

McpServerSpecs parse_servers(const jsonrpc::ParsedJson& setting) {
  if (names_a_field_twice(setting)) return {};
  return parse_servers(setting.value);
}

McpServerSpecs parse_servers(const nlohmann::json& setting) {
  auto specs = mcp_server_specs_from_value(setting);
  if (!specs) return {};
  return std::move(*specs);
}

}  // namespace tavolen::core::mcp
