#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavolen::core::ui_layout {

// One widget kind the interface can render: the layout node `kind` that
// selects it, one line for the model and a JSON Schema of its props.
struct WidgetSpec {
  std::string kind;
  std::string description;
  nlohmann::json props;
};

// The fourteen widget kinds, always the same list in the same order.
const std::vector<WidgetSpec>& widget_catalog();

}  // namespace tavolen::core::ui_layout
