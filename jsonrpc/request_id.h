#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace tavolen::jsonrpc {

// The id of a request: a signed 64-bit integer or a string. The two forms
// never compare equal, so 1 and "1" are different ids.
class RequestId {
 public:
  RequestId() : value_(std::int64_t{0}) {}
  RequestId(std::int64_t number) : value_(number) {}
  RequestId(std::string text) : value_(std::move(text)) {}
  RequestId(const char* text) : value_(std::string(text)) {}

  bool is_integer() const { return std::holds_alternative<std::int64_t>(value_); }
  bool is_string() const { return std::holds_alternative<std::string>(value_); }
  std::int64_t integer() const { return std::get<std::int64_t>(value_); }
  const std::string& string() const { return std::get<std::string>(value_); }
  const std::variant<std::int64_t, std::string>& value() const { return value_; }

  // The integer in decimal, or the string as held.
  std::string to_string() const { return is_integer() ? std::to_string(integer()) : string(); }

  friend bool operator==(const RequestId&, const RequestId&) = default;

 private:
  std::variant<std::int64_t, std::string> value_;
};

}  // namespace tavolen::jsonrpc

template <>
struct std::hash<tavolen::jsonrpc::RequestId> {
  std::size_t operator()(const tavolen::jsonrpc::RequestId& id) const noexcept {
    return std::hash<std::variant<std::int64_t, std::string>>{}(id.value());
  }
};
