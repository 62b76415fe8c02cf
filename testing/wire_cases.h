#pragma once

// Table-driven checks of written records, shared by the record tests: each
// case names what it writes, the value written and its exact wire text.

#include <gtest/gtest.h>

#include <vector>

#include "jsonrpc/json_writer.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol::wire_testing {

struct WireCase {
  const char* what;
  jsonrpc::Value value;
  const char* wire;
};

inline void expect_wire(const std::vector<WireCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(jsonrpc::write_json(c.value), c.wire) << c.what;
}

}  // namespace tavolen::protocol::wire_testing
