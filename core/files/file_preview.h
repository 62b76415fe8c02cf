#pragma once

#include <chrono>
#include <filesystem>

#include "core/server/method_table.h"
#include "runtime/executor.h"

namespace tavolen::core::files {

// The program that renders a still of a file, and how long one rendering
// may take. The program is called as `program -t -s 1000 -o DIR FILE` and
// leaves a PNG in DIR when it can render the file.
struct PreviewRenderer {
  std::filesystem::path program;
  std::chrono::steady_clock::duration timeout = std::chrono::seconds(5);
};

// The preview renderer installed beside the running executable.
std::filesystem::path default_preview_program();

// At most this many renderings run at once in the whole process.
inline constexpr std::size_t kPreviewPermits = 3;

// The "fs/previewImage" answer for a path the guard has resolved:
// {"image": a PNG data URL, "paged", "media"}, or the refusal that says why
// there is none. Files that cannot be previewed are refused before any
// program starts.
runtime::Awaitable<server::RequestResult> preview_image(PreviewRenderer renderer,
                                                        std::filesystem::path path);

}  // namespace tavolen::core::files
