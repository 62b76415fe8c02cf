#include "core/trash/trash.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace tavolen::core::trash {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

std::expected<void, Error> move_to_trash(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path target = std::filesystem::canonical(path, ignored);
  if (target.empty()) target = path;

  const std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(target.c_str()));
  GError* raw_error = nullptr;
  if (g_file_trash(file.get(), nullptr, &raw_error)) return {};
  const std::unique_ptr<GError, ErrorFree> error(raw_error);
  std::string reason = error ? error->message : "unknown error";
  return std::unexpected(Error::internal("move to trash failed: " + reason));
}

}  // namespace tavolen::core::trash
