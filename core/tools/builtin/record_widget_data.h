#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/wall_clock.h"
#include "core/tools/tool_handler.h"
#include "core/widget_data/widget_data_store.h"

namespace tavolen::core::tools {

// "record_widget_data": appends the model's data point to a named series a
// dashboard widget shows, stamped with the current time. Answers
// {"name", "ok": true}; a missing "payload" is a null point.
class RecordWidgetData final : public ToolHandler {
 public:
  explicit RecordWidgetData(widget_data::WidgetDataStore store,
                            std::function<std::int64_t()> clock = base::wall_clock_ms)
      : store_(std::move(store)), clock_(std::move(clock)) {}

  ToolEffect effect() const override { return ToolEffect::Write; }
  ToolResult call(const nlohmann::json& args) const override;

 private:
  widget_data::WidgetDataStore store_;
  std::function<std::int64_t()> clock_;
};

}  // namespace tavolen::core::tools
