#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavolen::sandboxing {

// The environment of the running process, "NAME=value" each.
std::vector<std::string> process_environment();

// Whether a variable may hold a secret that a child running commands the
// model chose must never see: the model providers' API keys, and any name
// that holds TOKEN, SECRET, PASSWORD, API_KEY, ACCESS_KEY or CREDENTIAL in
// any letter case (AWS_SECRET_ACCESS_KEY, GITHUB_TOKEN, HF_TOKEN, ...). Used
// for the sandboxed shell and MCP servers.
bool is_secret_variable(std::string_view name);

// Whether the variable is one of the model providers' API keys
// (ANTHROPIC_API_KEY, OPENAI_API_KEY, GEMINI_API_KEY, GOOGLE_API_KEY), which
// no terminal's shell gets, the user's included, since agents type there.
bool is_provider_key_variable(std::string_view name);

// Whether a variable leads to a socket of the user's desktop session (the X
// server, Wayland, the D-Bus session bus, the SSH and GPG agents), which a
// sandboxed command must not reach.
bool is_desktop_socket_variable(std::string_view name);

// The name of a "NAME=value" entry.
std::string_view variable_name(std::string_view entry);

// The value of the variable `name` in `env`, or empty when it is not set.
std::string_view variable_value(const std::vector<std::string>& env, std::string_view name);

// `env` without the entries whose variables hold secrets.
std::vector<std::string> without_secrets(const std::vector<std::string>& env);

}  // namespace tavolen::sandboxing
