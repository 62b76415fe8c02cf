/*
 * Opens GIO at run time and hands out its functions as one table of pointers. A call to api()
 * opens the library once, binds each name in turn and keeps the outcome, good or bad, for the life
 * of the process. Callers test the pointer for null before using a member.
 */
#include "core/gio/gio_library.h"

#include <optional>

#include "base/shared_library.h"

namespace tavolen::core::gio {
namespace {

// The name the runtime package installs GIO under (its soname); it brings
// GObject and GLib with it.
constexpr const char* kLibraryName = "libgio-2.0.so.0";

// Stops at the first name the library lacks and returns false, leaving the later members unset. A
// function added to Api needs a line here too, or its pointer would stay unbound.
bool bind_entries(const base::SharedLibrary& library, Api& entries) {
  return library.bind(entries.free, "g_free") &&
         library.bind(entries.object_unref, "g_object_unref") &&
         library.bind(entries.error_free, "g_error_free") &&
         library.bind(entries.filename_to_uri, "g_filename_to_uri") &&
         library.bind(entries.file_new_for_path, "g_file_new_for_path") &&
         library.bind(entries.file_trash, "g_file_trash") &&
         library.bind(entries.app_info_launch_default_for_uri,
                      "g_app_info_launch_default_for_uri") &&
         library.bind(entries.app_launch_context_new, "g_app_launch_context_new") &&
         library.bind(entries.app_launch_context_unsetenv, "g_app_launch_context_unsetenv") &&
         library.bind(entries.bus_get_sync, "g_bus_get_sync") &&
         library.bind(entries.dbus_connection_call_sync, "g_dbus_connection_call_sync") &&
         library.bind(entries.variant_builder_init, "g_variant_builder_init") &&
         library.bind(entries.variant_builder_add_value, "g_variant_builder_add_value") &&
         library.bind(entries.variant_builder_end, "g_variant_builder_end") &&
         library.bind(entries.variant_new_string, "g_variant_new_string") &&
         library.bind(entries.variant_new_tuple, "g_variant_new_tuple") &&
         library.bind(entries.variant_unref, "g_variant_unref");
}

std::optional<Api> open_library() {
  return base::open_entry_table<Api>(kLibraryName, kUnavailable, bind_entries);
}

}  // namespace

const Api* api() {
  // Opened once, whichever thread asks first; the others wait for it.
  static const std::optional<Api> entries = open_library();
  // Points into the static table, so callers share it and must not free it.
  return entries ? &*entries : nullptr;
}

}  // namespace tavolen::core::gio
