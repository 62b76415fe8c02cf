/*
 * Reads the params of the dashboard's methods, one from_json overload for each params type. Each
 * overload wraps the value in a LenientMapper and chains its reads with &&, so the first read that
 * fails ends the chain. Members read before it stay written in `out`, and later ones keep what
 * they held, so `out` is complete only on true.
 */
#include "protocol/dashboard/dashboard_params.h"

namespace tavolen::protocol {

using jsonrpc::LenientMapper;
using jsonrpc::Path;
using jsonrpc::Value;

bool from_json(const Value& value, UiLayoutPatchParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map_present("patch", out.patch) && o.map("reason", out.reason);
}

bool from_json(const Value& value, UiLayoutSnapshotsListParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("limit", out.limit);
}

bool from_json(const Value& value, UiLayoutRevertParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("snapshotVersion", out.snapshot_version);
}

bool from_json(const Value& value, WidgetDataReadParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("name", out.name) && o.map("limit", out.limit);
}

bool from_json(const Value& value, CodeModeGetParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("cellId", out.cell_id);
}

bool from_json(const Value& value, CodeModeReportParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("cellId", out.cell_id) && o.map("scene", out.scene) && o.map("error", out.error);
}

}  // namespace tavolen::protocol
