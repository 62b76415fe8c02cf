#include <memory>
#include <string>

#include "base/try.h"
#include "core/desktop_open/desktop_opener.h"
#include "core/gio/gio_library.h"
#include "sandboxing/child_environment.h"

namespace tavolen::core::desktop_open {
namespace {

namespace fs = std::filesystem;

// Each is only reached with something GIO made, so GIO is open.
struct GFree {
  void operator()(gchar* text) const { gio::api()->free(text); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { gio::api()->object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { gio::api()->error_free(error); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { gio::api()->variant_unref(value); }
};

using OwnedText = std::unique_ptr<gchar, GFree>;
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// What GIO says went wrong, or `fallback` when it says nothing.
Error failure_of(GError* raw, const char* fallback) {
  const OwnedError error(raw);
  return Error::internal(error && error->message ? error->message : fallback);
}

std::expected<const gio::Api*, Error> gio_entries() {
  const gio::Api* gio = gio::api();
  if (gio == nullptr) return std::unexpected(Error::internal(gio::kUnavailable));
  return gio;
}

std::expected<OwnedText, Error> file_uri(const fs::path& path) {
  const gio::Api* gio = TRY(gio_entries());
  GError* error = nullptr;
  OwnedText uri(gio->filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) return std::unexpected(failure_of(error, "not a local file name"));
  return uri;
}

// A launch context whose children get the application's environment without
// the model providers' API keys: the default application is any program the
// desktop names, and a file the model wrote may be what it opens.
std::unique_ptr<GAppLaunchContext, ObjectUnref> launch_context_without_provider_keys() {
  const gio::Api* gio = gio::api();
  std::unique_ptr<GAppLaunchContext, ObjectUnref> context(gio->app_launch_context_new());
  for (const auto& entry : sandboxing::process_environment()) {
    const std::string name(sandboxing::variable_name(entry));
    if (sandboxing::is_provider_key_variable(name)) {
      gio->app_launch_context_unsetenv(context.get(), name.c_str());
    }
  }
  return context;
}

std::expected<void, Error> launch_default_for(const fs::path& path) {
  const auto uri = TRY(file_uri(path));
  const auto context = launch_context_without_provider_keys();
  GError* error = nullptr;
  if (gio::api()->app_info_launch_default_for_uri(uri.get(), context.get(), &error)) return {};
  return std::unexpected(failure_of(error, "no application could be launched"));
}

// The freedesktop.org file manager interface: one call that opens a window
// on the items' folder with the items selected.
std::expected<void, Error> show_items(const fs::path& path, std::chrono::milliseconds timeout) {
  const auto uri = TRY(file_uri(path));
  const gio::Api* gio = gio::api();
  GError* error = nullptr;
  const std::unique_ptr<GDBusConnection, ObjectUnref> bus(
      gio->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return std::unexpected(failure_of(error, "no session bus"));
  // The arguments (as, s): the items' URIs and an empty startup id.
  GVariantBuilder uris;
  gio->variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
  gio->variant_builder_add_value(&uris, gio->variant_new_string(uri.get()));
  GVariant* arguments[] = {gio->variant_builder_end(&uris), gio->variant_new_string("")};
  const std::unique_ptr<GVariant, VariantUnref> reply(gio->dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", gio->variant_new_tuple(arguments, 2), nullptr,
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
