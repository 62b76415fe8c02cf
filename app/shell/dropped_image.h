#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/host/command_table.h"
#include "app/shell/core_commands.h"
#include "base/error.h"
#include "runtime/task.h"

namespace tavolen::app {

// The largest image file a drop inserts into a document.
inline constexpr std::uint64_t kMaxDroppedImageBytes = std::uint64_t{20} * 1024 * 1024;

// An image file dropped from the desktop onto a document, read whole.
struct DroppedImage {
  std::string name;       // the file's name, as UTF-8
  std::string mime_type;  // what its bytes are, e.g. "image/png"
  std::string bytes;
};

// The image type of a file from its first bytes: the signature of PNG,
// JPEG, GIF, WebP, BMP, TIFF, AVIF or HEIC, or an SVG root element when the
// name's extension is ".svg". None for anything else, whatever its name says.
std::optional<std::string_view> image_type_of(std::string_view head, std::string_view file_name);

// Reads the image file at `path` (absolute) for a drop onto a document. The
// path comes from the page, so the read checks what it opens: the file
// itself, not a symbolic link to one; a regular file (no device or pipe that
// could block); at most `max_bytes` long; and an image by its bytes. Each
// refusal says why, naming the file.
std::expected<DroppedImage, base::Error> read_dropped_image(
    const std::filesystem::path& path, std::uint64_t max_bytes = kMaxDroppedImageBytes);

// `editor_read_dropped_image` {path}: {"name", "mimeType", "data" (Base64)}.
runtime::Awaitable<CommandResult> read_dropped_image_command(std::string path);

// Binds "editor_read_dropped_image", answered from a task on `executor`.
void bind_editor_commands(CommandTable& commands, const runtime::Executor& executor);

}  // namespace tavolen::app
