#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/ui_layout/ui_layout.h"
#include "jsonrpc/json_error.h"

namespace tavolen::core::ui_layout {

using Uint128 = unsigned __int128;

// The content of one snapshot file "ui_layout-{version}.json": which layout
// version it records, when, why, the change that produced it, and the whole
// layout of that version. Every field is required.
struct Snapshot {
  std::int64_t version = 0;   // "version"
  Uint128 created_at_ms = 0;  // "created_at_ms": ms since the Unix epoch
  std::string reason;         // "reason"
  nlohmann::json patch;       // "patch": the change as the layout store records it
  UiLayout layout;            // "layout"

  // Reads the whole text of a snapshot file, as an object or an array of
  // the five fields. Beyond the rules of UiLayout::from_json_value: a record
  // key given twice is refused, nothing but white space may follow, nesting
  // is limited, and every error text ends with its line and column.
  static std::expected<Snapshot, jsonrpc::JsonError> from_json_text(std::string_view text);

  // The file's text: pretty JSON with the keys in field order (the layout's
  // too; the patch's keys sorted) and no line break at the end.
  std::string to_pretty_json() const;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

}  // namespace tavolen::core::ui_layout
