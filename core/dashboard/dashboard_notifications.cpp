/*
 * Ties each dashboard store that is present to a function that turns one of its changes into a
 * JSON-RPC notification.
 */
#include "core/dashboard/dashboard_notifications.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tavolen::core::dashboard {
namespace {

using jsonrpc::JsonRpcNotification;

JsonRpcNotification layout_changed(std::int64_t version) {
  return {"ui_layout/changed", nlohmann::json{{"version", version}}};
}

JsonRpcNotification series_changed(std::string name) {
  return {"widget_data/changed", nlohmann::json{{"name", std::move(name)}}};
}

JsonRpcNotification cell_changed(std::string cell_id) {
  return {"code_mode/changed", nlohmann::json{{"cellId", std::move(cell_id)}}};
}

// A source over one store's own change channel.
template <class Store, class Notify>
void add_store(server::NotificationSources& sources, const std::optional<Store>& store,
               Notify notify) {
  // An absent store adds no source, so its notification is never sent from here.
  if (!store) return;
  // The lambda captures a copy of the store itself, not of the optional's reference, so
  // subscribing does not rely on the caller's DashboardDeps still being alive.
  sources.add_channel([store = *store] { return store.subscribe(); }, notify);
}

}  // namespace

void add_dashboard_notifications(server::NotificationSources& sources, const DashboardDeps& deps) {
  add_store(sources, deps.ui_layout, layout_changed);
  add_store(sources, deps.widget_data, series_changed);
  add_store(sources, deps.code_mode, cell_changed);
}

}  // namespace tavolen::core::dashboard
