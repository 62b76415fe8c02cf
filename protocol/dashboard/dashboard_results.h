#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The results of the dashboard's methods, each written into a JSON object.

// The result of "ui_layout/get", "ui_layout/patch" and "ui_layout/revert":
// the layout as stored and its version.
struct UiLayoutResponse {
  jsonrpc::Value layout;
  std::int64_t version = 0;
};

// The result of "widget_data/read": the widget's rows, oldest first.
struct WidgetDataRowsResponse {
  std::vector<jsonrpc::Value> rows;
};

// The result of "code_mode/get": the cell's code and latest state; `error`
// and `scene` are written as null when the cell has none.
struct CodeCellResponse {
  std::string cell_id;
  std::string code;
  std::optional<std::string> error;
  std::optional<jsonrpc::Value> scene;
  std::string status;
};

jsonrpc::Value to_json(const UiLayoutResponse& response);
jsonrpc::Value to_json(const WidgetDataRowsResponse& response);
jsonrpc::Value to_json(const CodeCellResponse& response);

}  // namespace tavolen::protocol
