#pragma once

// Table-driven checks of params reading, shared by the record tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jsonrpc/json_reader.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol::params_testing {

template <class T>
struct ParamsCase {
  std::optional<std::string> params;      // JSON text of the params; none when absent
  std::variant<T, std::string> expected;  // the record read, or the invalid-params message
};

// Reads each case's params as the request handler of `method` does, and
// compares the record or the -32602 error message.
template <class T>
void expect_params_cases(std::string_view method, const std::vector<ParamsCase<T>>& cases) {
  for (const ParamsCase<T>& c : cases) {
    const std::string label = std::string(method) + " " + c.params.value_or("<absent>");
    std::optional<jsonrpc::Value> params;
    if (c.params) {
      auto parsed = jsonrpc::read_json(*c.params);
      ASSERT_TRUE(parsed.has_value()) << label;
      params = std::move(parsed->value);
    }
    auto read = jsonrpc::read_params_by_rule<T>(params);
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(read.has_value()) << label;
      EXPECT_EQ(read.error(), jsonrpc::JsonRpcErrorObject::invalid_params(*message)) << label;
    } else {
      ASSERT_TRUE(read.has_value()) << label << ": " << read.error().message;
      EXPECT_TRUE(*read == std::get<T>(c.expected)) << label;
    }
  }
}

}  // namespace tavolen::protocol::params_testing
