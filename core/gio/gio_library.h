#pragma once

#include <gio/gio.h>

namespace tavolen::core::gio {

// GIO's entry points as the core calls them (the Trash, the default
// application, the file manager over the session bus). GIO is opened by the
// first call that needs it, not linked: GLib, GObject and GIO with the
// libraries they bring took a fair share of every start of the core, which
// uses them only when the user trashes or opens a file.
//
// The table of the functions the core uses; a member is never null.
struct Api {
  decltype(&::g_free) free;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_error_free) error_free;
  decltype(&::g_filename_to_uri) filename_to_uri;
  decltype(&::g_file_new_for_path) file_new_for_path;
  decltype(&::g_file_trash) file_trash;
  decltype(&::g_app_info_launch_default_for_uri) app_info_launch_default_for_uri;
  decltype(&::g_app_launch_context_new) app_launch_context_new;
  decltype(&::g_app_launch_context_unsetenv) app_launch_context_unsetenv;
  decltype(&::g_bus_get_sync) bus_get_sync;
  decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
  decltype(&::g_variant_builder_init) variant_builder_init;
  decltype(&::g_variant_builder_add_value) variant_builder_add_value;
  decltype(&::g_variant_builder_end) variant_builder_end;
  decltype(&::g_variant_new_string) variant_new_string;
  decltype(&::g_variant_new_tuple) variant_new_tuple;
  decltype(&::g_variant_unref) variant_unref;
};

// The entry points, GIO opened on the first call (tried once); null when it
// could not be opened, which the caller reports as its own failure.
const Api* api();

// The text of a failure to open GIO.
inline constexpr const char* kUnavailable = "GIO could not be loaded";

}  // namespace tavolen::core::gio
