#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/error.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// One saved version of the interface layout, as the layout methods list it.
struct SnapshotSummary {
  std::int64_t version = 0;
  unsigned __int128 created_at_ms = 0;
  std::string reason;
};

// Fails with "number out of range" when the creation time needs more than 64 bits.
std::expected<jsonrpc::Value, base::Error> to_json(const SnapshotSummary& summary);

}  // namespace tavolen::protocol
