#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/try.h"
#include "core/desktop_open/desktop_opener.h"

namespace tavolen::core::desktop_open {
namespace {

namespace fs = std::filesystem;

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

using OwnedText = std::unique_ptr<gchar, GFree>;
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// What GIO says went wrong, or `fallback` when it says nothing.
Error failure_of(GError* raw, const char* fallback) {
  const OwnedError error(raw);
  return Error::internal(error && error->message ? error->message : fallback);
}

std::expected<OwnedText, Error> file_uri(const fs::path& path) {
  GError* error = nullptr;
  OwnedText uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) return std::unexpected(failure_of(error, "not a local file name"));
  return uri;
}

std::expected<void, Error> launch_default_for(const fs::path& path) {
  const auto uri = TRY(file_uri(path));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) return {};
  return std::unexpected(failure_of(error, "no application could be launched"));
}

// The freedesktop.org file manager interface: one call that opens a window
// on the items' folder with the items selected.
std::expected<void, Error> show_items(const fs::path& path, std::chrono::milliseconds timeout) {
  const auto uri = TRY(file_uri(path));
  GError* error = nullptr;
  const std::unique_ptr<GDBusConnection, ObjectUnref> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return std::unexpected(failure_of(error, "no session bus"));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.get());
  const std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, &error));
  if (!reply) return std::unexpected(failure_of(error, "the file manager did not answer"));
  return {};
}

class GioDesktopOpener final : public DesktopOpener {
 public:
  explicit GioDesktopOpener(std::chrono::milliseconds reveal_timeout)
      : reveal_timeout_(reveal_timeout) {}

  std::expected<void, Error> open_with_default_app(const fs::path& path) override {
    return launch_default_for(path);
  }

  std::expected<void, Error> reveal_in_file_manager(const fs::path& path) override {
    if (show_items(path, reveal_timeout_)) return {};
    // Without a file manager on the bus the folder is opened instead, so the
    // user still lands beside the file.
    return launch_default_for(path.has_parent_path() ? path.parent_path() : path);
  }

 private:
  std::chrono::milliseconds reveal_timeout_;
};

}  // namespace

std::shared_ptr<DesktopOpener> gio_desktop_opener(std::chrono::milliseconds reveal_timeout) {
  return std::make_shared<GioDesktopOpener>(reveal_timeout);
}

}  // namespace tavolen::core::desktop_open
