#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The params of the dashboard's methods (layout, widget data, code-mode
// cells), read by the lenient rules (jsonrpc::LenientMapper). A `limit`
// that is not a non-negative integer reads as absent, so the method's own
// page size applies.

// Params of "ui_layout/patch": given (null reads as no members), with the
// patch as it stands; a `reason` of another type reads as absent.
struct UiLayoutPatchParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kNullReadsAsEmpty;
  jsonrpc::Value patch;
  std::optional<std::string> reason;
  friend bool operator==(const UiLayoutPatchParams&, const UiLayoutPatchParams&) = default;
};

// Params of "ui_layout/snapshots/list"; absent params list the default page.
struct UiLayoutSnapshotsListParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<std::uint64_t> limit;
  friend bool operator==(const UiLayoutSnapshotsListParams&,
                         const UiLayoutSnapshotsListParams&) = default;
};

// Params of "ui_layout/revert": given (null reads as no members), with a
// whole version that fits 64 signed bits.
struct UiLayoutRevertParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kNullReadsAsEmpty;
  std::int64_t snapshot_version = 0;
  friend bool operator==(const UiLayoutRevertParams&, const UiLayoutRevertParams&) = default;
};

// Params of "widget_data/read".
struct WidgetDataReadParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string name;
  std::optional<std::uint64_t> limit;
  friend bool operator==(const WidgetDataReadParams&, const WidgetDataReadParams&) = default;
};

// Params of "code_mode/get".
struct CodeModeGetParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string cell_id;
  friend bool operator==(const CodeModeGetParams&, const CodeModeGetParams&) = default;
};

// Params of "code_mode/report": the cell's scene as it stands (checked by
// the handler once the store is known) or, failing one, its error.
struct CodeModeReportParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string cell_id;
  std::optional<jsonrpc::Value> scene;
  std::optional<std::string> error;
  friend bool operator==(const CodeModeReportParams&, const CodeModeReportParams&) = default;
};

bool from_json(const jsonrpc::Value& value, UiLayoutPatchParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, UiLayoutSnapshotsListParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, UiLayoutRevertParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, WidgetDataReadParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, CodeModeGetParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, CodeModeReportParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
