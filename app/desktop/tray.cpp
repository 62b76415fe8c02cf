#include "app/desktop/tray.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "app/desktop/app_icon.h"

namespace tavolen::app::desktop {

struct Tray::Parts {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
};

namespace {

GtkWidget* menu_item(const std::string& text, const char* id, std::function<void()>* handler) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  gtk_widget_set_name(item, id);
  g_signal_connect_swapped(
      item, "activate",
      G_CALLBACK(+[](gpointer data) { (*static_cast<std::function<void()>*>(data))(); }), handler);
  return item;
}

#if defined(__SANITIZE_ADDRESS__)
// With no status notifier watcher on the session bus, the indicator library
// falls back to a GtkStatusIcon, and that fallback reads one element past the
// end of GTK's icon search path; AddressSanitizer stops the process there.
// The instrumented build therefore goes without a tray where the fallback
// would be taken (the headless test sessions), and keeps the tray otherwise.
bool tray_would_fall_back() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return true;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return true;
  gboolean watched = FALSE;
  g_variant_get(reply, "(b)", &watched);
  g_variant_unref(reply);
  return !watched;
}
#else
bool tray_would_fall_back() { return false; }
#endif

}  // namespace

std::expected<std::unique_ptr<Tray>, base::Error> Tray::create(const TrayLabels& labels,
                                                               GdkPixbuf* icon, Handlers handlers) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->handlers_ = std::move(handlers);
  tray->parts_ = new Parts();
  if (tray_would_fall_back()) return tray;
  const std::string icon_dir = std::string(g_get_user_runtime_dir()) + "/tavolen-icons";
  const bool have_icon = write_tray_icon(icon, icon_dir).has_value();
  AppIndicator* indicator = app_indicator_new_with_path(
      "tavolen-tray", have_icon ? "tavolen" : "application-x-executable",
      APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (indicator == nullptr) {
    return std::unexpected(base::Error::internal("the tray item cannot be created"));
  }
  tray->parts_->indicator = indicator;
  app_indicator_set_title(indicator, labels.tooltip.c_str());
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = menu_item(labels.open_text, "open", &tray->handlers_.open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item("Quit", "quit", &tray->handlers_.quit));
  gtk_widget_show_all(menu);
  tray->parts_->menu = GTK_WIDGET(g_object_ref_sink(menu));
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator, open);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (parts_) {
    if (parts_->indicator) g_object_unref(parts_->indicator);
    if (parts_->menu) g_object_unref(parts_->menu);
    delete parts_;
  }
}

}  // namespace tavolen::app::desktop
