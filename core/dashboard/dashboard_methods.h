#pragma once

#include <optional>

#include "core/code_mode/code_mode_store.h"
#include "core/server/method_table.h"
#include "core/ui_layout/ui_layout_store.h"
#include "core/widget_data/widget_data_store.h"

namespace tavolen::core::dashboard {

// The stores the dashboard is served from; a method whose store is absent
// answers that store's missing-component error.
struct DashboardDeps {
  std::optional<ui_layout::UiLayoutStore> ui_layout;
  std::optional<widget_data::WidgetDataStore> widget_data;
  std::optional<code_mode::CodeModeStore> code_mode;
};

// Binds "ui_layout/get", "ui_layout/patch", "ui_layout/snapshots/list",
// "ui_layout/revert", "widget_data/read", "code_mode/get" and
// "code_mode/report". Each reads its params record, makes
// one call into its store and answers on the serve loop. The table keeps
// copies of the stores.
void bind_dashboard_methods(server::MethodTable& methods, const DashboardDeps& deps);

}  // namespace tavolen::core::dashboard
