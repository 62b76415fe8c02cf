#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::app {

// One invocation as the page's bridge posts it: {"token", "id", "cmd",
// "args"}.
struct CommandMessage {
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json args;  // an object; {} when the page sent none
};

// Reads a posted message. None when it is not such an object, when the id is
// not a positive integer, or when the token is not `token` (compared in
// constant time): such a message did not come from the bridge script.
std::optional<CommandMessage> read_command_message(std::string_view message,
                                                   std::string_view token);

// A fresh random token for the bridge (32 hexadecimal digits).
std::string new_bridge_token();

}  // namespace tavolen::app
