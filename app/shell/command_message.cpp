/*
 * Reads what the page posts and makes the token that proves where it came from. The token is
 * checked before the id and the command are looked at, and a message that fails a check yields
 * none rather than an exception.
 */
#include "app/shell/command_message.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace tavolen::app {

namespace {

bool same_token(std::string_view given, std::string_view expected) {
  // Only the length can end the comparison early; after that every character is visited, wherever
  // the first difference lies.
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace

std::optional<CommandMessage> read_command_message(std::string_view message,
                                                   std::string_view token) {
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object.
  const auto value = nlohmann::json::parse(message, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto given = value.find("token");
  // An empty expected token is refused outright, or an empty given one would equal it.
  if (given == value.end() || !given->is_string() || token.empty() ||
      !same_token(given->get_ref<const std::string&>(), token)) {
    return std::nullopt;
  }
  const auto id = value.find("id");
  const auto command = value.find("cmd");
  // A negative number parses as a signed integer and so fails the unsigned test.
  if (id == value.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0) {
    return std::nullopt;
  }
  if (command == value.end() || !command->is_string()) return std::nullopt;
  CommandMessage read{id->get<std::uint64_t>(), command->get<std::string>(),
                      nlohmann::json::object()};
  if (const auto args = value.find("args"); args != value.end() && !args->is_null()) {
    read.args = *args;
  }
  return read;
}

std::string new_bridge_token() {
  std::array<unsigned char, 16> bytes{};
  // Without random bytes there is no token at all, rather than a predictable one.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no secure random bytes for the bridge token");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    // Each byte gives two digits, high half first: 0xA7 becomes "a7", and 16 bytes make 32 digits.
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 15]);
  }
  return token;
}

}  // namespace tavolen::app
