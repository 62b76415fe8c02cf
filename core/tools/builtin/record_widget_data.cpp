/*
 * Checks that the series has a string name, then writes the payload to the store under the clock's
 * current time.
 */
#include "core/tools/builtin/record_widget_data.h"

#include <algorithm>
#include <chrono>

namespace tavolen::core::tools {

ToolResult RecordWidgetData::call(const nlohmann::json& args) const {
  if (!args.is_object() || !args.contains("name") || !args["name"].is_string()) {
    return std::unexpected("missing `name`");
  }
  const auto name = args["name"].get<std::string>();
  // A missing payload becomes JSON null and is written like any other value.
  const nlohmann::json payload = args.value("payload", nlohmann::json());
  if (auto written = store_.write(name, payload, clock_()); !written) {
    return std::unexpected(written.error().to_string());
  }
  return nlohmann::json{{"name", name}, {"ok", true}};
}

}  // namespace tavolen::core::tools
