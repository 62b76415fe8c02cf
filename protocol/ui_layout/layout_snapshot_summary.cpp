/*
 * Turns a layout snapshot summary into a JSON object, refusing a creation time too large for JSON
 * output.
 */
#include "protocol/ui_layout/layout_snapshot_summary.h"

#include <limits>

namespace tavolen::protocol {

std::expected<jsonrpc::Value, base::Error> to_json(const SnapshotSummary& summary) {
  // Checked before the cast below, which would otherwise drop the high bits and turn 2^64 into 0.
  if (summary.created_at_ms > std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(base::Error::internal("number out of range"));
  }
  return jsonrpc::Value{{"version", summary.version},
                        {"created_at_ms", static_cast<std::uint64_t>(summary.created_at_ms)},
                        {"reason", summary.reason}};
}

}  // namespace tavolen::protocol
