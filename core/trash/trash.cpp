/*
 * Sends a path to the trash through GIO's function table and reports failure, be it a missing
 * library or a refused request, as an internal error with a common prefix.
 */
#include "core/trash/trash.h"

#include <memory>
#include <string>

#include "core/gio/gio_library.h"

namespace tavolen::core::trash {
namespace {

// Only reached with an object, so GIO is open.
struct ObjectUnref {
  void operator()(gpointer object) const { gio::api()->object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { gio::api()->error_free(error); }
};

}  // namespace

std::expected<void, Error> move_to_trash(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path target = std::filesystem::canonical(path, ignored);
  // canonical() returns an empty path when it fails, as for a missing file; the path as given then
  // goes on, so GIO supplies the reason.
  if (target.empty()) target = path;

  const gio::Api* gio = gio::api();
  if (gio == nullptr) {
    return std::unexpected(
        Error::internal(std::string("move to trash failed: ") + gio::kUnavailable));
  }
  const std::unique_ptr<GFile, ObjectUnref> file(gio->file_new_for_path(target.c_str()));
  GError* raw_error = nullptr;
  if (gio->file_trash(file.get(), nullptr, &raw_error)) return {};
  // The caller owns the GError, so it is freed on leaving.
  const std::unique_ptr<GError, ErrorFree> error(raw_error);
  std::string reason = error ? error->message : "unknown error";
  return std::unexpected(Error::internal("move to trash failed: " + reason));
}

}  // namespace tavolen::core::trash
