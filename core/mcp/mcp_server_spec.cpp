#include "core/mcp/mcp_server_spec.h"

#include <array>
#include <string_view>
#include <utility>

namespace tavolen::core::mcp {

namespace {

using Read = std::expected<void, std::string>;

Read read_command(const nlohmann::json& value, McpServerSpec& spec) {
  if (!value.is_string()) return std::unexpected("`command` must be a string");
  spec.command = value.get<std::string>();
  return {};
}

Read read_args(const nlohmann::json& value, McpServerSpec& spec) {
  if (!value.is_array()) return std::unexpected("`args` must be an array of strings");
  for (const auto& arg : value) {
    if (!arg.is_string()) return std::unexpected("`args` must be an array of strings");
    spec.args.push_back(arg.get<std::string>());
  }
  return {};
}

Read read_env(const nlohmann::json& value, McpServerSpec& spec) {
  if (!value.is_object()) return std::unexpected("`env` must be an object of strings");
  for (const auto& [name, text] : value.items()) {
    if (!text.is_string()) return std::unexpected("`env` value of `" + name + "` is not a string");
    spec.env.insert_or_assign(name, text.get<std::string>());
  }
  return {};
}

std::expected<McpServerSpec, std::string> from_object(const nlohmann::json& value) {
  McpServerSpec spec;
  const auto command = value.find("command");
  if (command == value.end()) return std::unexpected("missing field `command`");
  if (auto read = read_command(*command, spec); !read) return std::unexpected(read.error());
  if (const auto args = value.find("args"); args != value.end()) {
    if (auto read = read_args(*args, spec); !read) return std::unexpected(read.error());
  }
  if (const auto env = value.find("env"); env != value.end()) {
    if (auto read = read_env(*env, spec); !read) return std::unexpected(read.error());
  }
  return spec;
}

std::expected<McpServerSpec, std::string> from_array(const nlohmann::json& value) {
  if (value.empty()) return std::unexpected("a spec array needs at least the command");
  if (value.size() > 3) return std::unexpected("a spec array has at most three elements");
  McpServerSpec spec;
  if (auto read = read_command(value[0], spec); !read) return std::unexpected(read.error());
  if (value.size() > 1) {
    if (auto read = read_args(value[1], spec); !read) return std::unexpected(read.error());
  }
  if (value.size() > 2) {
    if (auto read = read_env(value[2], spec); !read) return std::unexpected(read.error());
  }
  return spec;
}

constexpr std::array<std::string_view, 3> kFields{"command", "args", "env"};

bool names_a_field_twice(const jsonrpc::ParsedJson& setting) {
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

std::expected<McpServerSpec, std::string> mcp_server_spec_from_value(const nlohmann::json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return std::unexpected("a spec must be an object or an array");
}

std::expected<McpServerSpecs, std::string> mcp_server_specs_from_value(nlohmann::json value) {
  if (!value.is_object()) return std::unexpected("`mcp_servers` must be an object");
  McpServerSpecs specs;
  for (auto& [name, entry] : value.items()) {  // nlohmann keeps names in byte order
    auto spec = mcp_server_spec_from_value(entry);
    if (!spec) return std::unexpected("server `" + name + "`: " + spec.error());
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
