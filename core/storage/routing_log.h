#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/db.h"
#include "protocol/ids.h"

namespace tavolen::core::storage {

// One routed user turn, as the turn router records it.
struct RoutingDecision {
  std::string turn_id;
  std::int64_t ts;  // ms since the Unix epoch
  std::string kind;
  protocol::ThreadId thread_id;
  std::optional<std::int64_t> gap_ms;
};

// The `routing_decisions` table: a write-only log of routed user turns.
class RoutingLog {
 public:
  explicit RoutingLog(Db db) : db_(std::move(db)) {}

  // Records the decision; a turn already recorded keeps its first decision.
  std::expected<void, Error> insert(const RoutingDecision& decision) const;
  std::expected<void, Error> mark_corrected(std::string_view turn_id) const;

 private:
  Db db_;
};

}  // namespace tavolen::core::storage
