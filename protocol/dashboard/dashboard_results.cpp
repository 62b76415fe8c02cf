/*
 * Builds the JSON results of the dashboard's methods, copying stored layouts, rows and scenes in
 * as they stand.
 */
#include "protocol/dashboard/dashboard_results.h"

namespace tavolen::protocol {

using jsonrpc::Value;

Value to_json(const UiLayoutResponse& response) {
  return Value{{"layout", response.layout}, {"version", response.version}};
}

Value to_json(const WidgetDataRowsResponse& response) {
  // Starting from an explicit array makes a response without rows write "rows":[] and not null.
  Value rows = Value::array();
  for (const auto& row : response.rows) rows.push_back(row);
  return Value{{"rows", std::move(rows)}};
}

Value to_json(const CodeCellResponse& response) {
  // Both arms of each conditional must be a Value, hence the wrapped error string and the explicit
  // null.
  return Value{{"cellId", response.cell_id},
               {"code", response.code},
               {"error", response.error ? Value(*response.error) : Value(nullptr)},
               {"scene", response.scene ? *response.scene : Value(nullptr)},
               {"status", response.status}};
}

}  // namespace tavolen::protocol
