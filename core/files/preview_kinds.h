#pragma once

// What a file's name and first bytes say about whether it can be previewed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::files {

// Files above this size are never previewed.
inline constexpr std::uint64_t kPreviewMaxBytes = 67'108'864;
// The bytes of a file read to check its content against its extension.
inline constexpr std::size_t kPreviewHeadBytes = 16;

// The text after the last "." of the final component, ASCII lower-cased;
// none without a dot, when the only dot starts the name, or when that text
// is not UTF-8. A name ending in "." has the empty extension.
std::optional<std::string> lower_ext(const std::filesystem::path& path);

// Documents shown by their first page (office, iWork, Illustrator).
bool is_paged_document(std::string_view ext);
// Audio and video.
bool is_av_media(std::string_view ext);
// The kinds a preview is offered for at all.
bool has_quick_look_generator(std::string_view ext);
// Whether the first bytes of a file agree with its extension. Extensions
// without a known signature always agree.
bool head_looks_like(std::string_view ext, std::string_view head);
// Whether the renderer of this system draws the kind: images through
// gdk-pixbuf, and an Illustrator file holding PDF through poppler (its first
// page). Office and iWork documents, Photoshop files, PostScript-based
// Illustrator files, audio and video have no renderer here, so they are
// refused before any process starts.
bool renderer_draws(std::string_view ext, std::string_view head);

}  // namespace tavolen::core::files
