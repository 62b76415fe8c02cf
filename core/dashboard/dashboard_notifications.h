#pragma once

#include "core/dashboard/dashboard_methods.h"
#include "core/server/notification_sources.h"

namespace tavolen::core::dashboard {

// Adds the dashboard's notifications, one source a store that is there:
// "ui_layout/changed" with the layout's new version, "widget_data/changed"
// with the name of the series written and "code_mode/changed" with the id of
// the cell that ran. The sources keep copies of the stores.
void add_dashboard_notifications(server::NotificationSources& sources, const DashboardDeps& deps);

}  // namespace tavolen::core::dashboard
