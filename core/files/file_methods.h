#pragma once

#include <memory>

#include "core/desktop_open/desktop_opener.h"
#include "core/files/file_preview.h"
#include "core/files/path_guard.h"
#include "core/files/user_ownership.h"
#include "core/server/method_table.h"

namespace tavolen::core::files {

// What the file methods use: the guard every path passes before the file
// system is touched, the user's ownership of the file its editor shows, and
// what hands files to the desktop's programs and renders their previews.
struct FileDeps {
  PathGuard guard{};
  UserOwnership ownership{};
  std::shared_ptr<desktop_open::DesktopOpener> desktop_opener{};
  PreviewRenderer preview_renderer{};
};

// Binds the file methods of the interface's file tree, editors and viewers:
// "fs/tree", "fs/stat", "fs/readFile", "fs/writeFile", "fs/writeFileBase64",
// "fs/create", "fs/delete", "fs/move", "fs/openExternal", "fs/reveal" and
// "fs/previewImage" (in a task of its own).
void bind_file_methods(server::MethodTable& methods, FileDeps deps);

}  // namespace tavolen::core::files
