/*
 * Judges from a file's extension and first bytes whether a preview is offered, whether the content
 * fits the name, and whether this system can draw it. lower_ext() supplies the extension in lower
 * case, and the other functions expect that form because they compare exactly. The kinds live in
 * constant tables that overlap on purpose: one table answers which kinds are offered, others which
 * signature applies or what the renderer draws. A new kind therefore usually needs an entry in
 * more than one table.
 */
#include "core/files/preview_kinds.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace tavolen::core::files {
namespace {

template <std::size_t N>
bool one_of(std::string_view ext, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), ext) != names.end();
}

// The sizes of these tables must match their entries. Too many entries do not compile, but too few
// leave empty names at the end, and the empty extension of "name." would then be found.
constexpr std::array<std::string_view, 26> kPagedDocuments = {
    "doc",  "dot",  "docx", "docm", "dotx", "dotm",  "xls",     "xlt",  "xlsx",
    "xlsm", "xltx", "xltm", "ppt",  "pot",  "pps",   "pptx",    "pptm", "potx",
    "potm", "ppsx", "ppsm", "key",  "kth",  "pages", "numbers", "ai"};

constexpr std::array<std::string_view, 8> kAvMedia = {"mov", "mp4", "m4v", "mp3",
                                                      "m4a", "wav", "aac", "flac"};

// has_quick_look_generator() does not consult kAvMedia, so the audio and video kinds are repeated
// here and a new one belongs in both.
constexpr std::array<std::string_view, 19> kOtherPreviewable = {
    "psd", "png", "jpg", "gif",  "bmp",  "tif",  "mov",  "mp4",  "m4v", "mp3",
    "m4a", "wav", "aac", "heic", "heif", "jpeg", "tiff", "webp", "flac"};

constexpr std::array<std::string_view, 10> kPixbufImages = {"png", "jpg",  "jpeg", "gif",  "bmp",
                                                            "tif", "tiff", "webp", "heic", "heif"};

constexpr std::array<std::string_view, 18> kZipContainers = {
    "key",  "kth",  "pages", "numbers", "docx", "docm", "dotx", "dotm", "xlsx",
    "xlsm", "xltx", "xltm",  "pptx",    "pptm", "potx", "potm", "ppsx", "ppsm"};

constexpr std::array<std::string_view, 7> kCompoundFiles = {"doc", "dot", "xls", "xlt",
                                                            "ppt", "pot", "pps"};

constexpr std::array<std::string_view, 6> kIsoMedia = {"mov", "mp4", "m4v", "m4a", "heic", "heif"};

bool starts(std::string_view head, std::string_view prefix) { return head.starts_with(prefix); }

// RIFF containers name their format at bytes 8 to 11.
bool riff_of(std::string_view head, std::string_view format) {
  // The size is tested first because substr() throws when its start lies past the end. Bytes 4 to
  // 7 hold a length that differs from file to file and are not compared.
  return head.size() >= 12 && starts(head, "RIFF") && head.substr(8, 4) == format;
}

// An MPEG audio frame: 0xFF, then a byte at or above `second_at_least`.
bool mpeg_frame(std::string_view head, unsigned char second_at_least) {
  // Where char is signed, the byte 0xFF reads as -1 and would never equal 0xFF without the cast.
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
         static_cast<unsigned char>(head[1]) >= second_at_least;
}

}  // namespace

std::optional<std::string> lower_ext(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // For ".profile" the only dot is at position 0, so the whole name counts as a name without
  // extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!base::is_valid_utf8(ext)) return std::nullopt;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

bool is_paged_document(std::string_view ext) { return one_of(ext, kPagedDocuments); }

bool is_av_media(std::string_view ext) { return one_of(ext, kAvMedia); }

bool has_quick_look_generator(std::string_view ext) {
  return is_paged_document(ext) || one_of(ext, kOtherPreviewable);
}

bool head_looks_like(std::string_view ext, std::string_view head) {
  using namespace std::string_view_literals;
  if (ext == "ai") return starts(head, "%PDF") || starts(head, "%!PS");
  if (one_of(ext, kZipContainers)) return starts(head, "PK");
  if (one_of(ext, kCompoundFiles)) return starts(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv);
  if (ext == "psd") return starts(head, "8BPS");
  if (ext == "png") return starts(head, "\x89PNG\r\n\x1A\n"sv);
  if (ext == "jpg" || ext == "jpeg") return starts(head, "\xFF\xD8\xFF"sv);
  if (ext == "gif") return starts(head, "GIF8");
  if (ext == "bmp") return starts(head, "BM");
  if (ext == "tif" || ext == "tiff") {
    // The sv suffix keeps the zero bytes. A plain literal would end at the first one, leaving just
    // "MM" to compare, and "MM\x2A\x00" would pass.
    return starts(head, "II\x2A\x00"sv) || starts(head, "MM\x00\x2A"sv);
  }
  if (ext == "wav") return riff_of(head, "WAVE");
  if (ext == "webp") return riff_of(head, "WEBP");
  if (one_of(ext, kIsoMedia)) return head.size() >= 8 && head.substr(4, 4) == "ftyp";
  if (ext == "flac") return starts(head, "fLaC");
  // 0xE0 asks for the top three bits of the second byte and 0xF0 for the top four: FF FB passes
  // both, FF E0 only the mp3 test.
  if (ext == "mp3") return starts(head, "ID3") || mpeg_frame(head, 0xE0);
  if (ext == "aac") return starts(head, "ID3") || mpeg_frame(head, 0xF0);
  return true;
}

bool renderer_draws(std::string_view ext, std::string_view head) {
  if (ext == "ai") return starts(head, "%PDF");
  // The head plays no part for images; whether it fits the extension is the question
  // head_looks_like() answers.
  return one_of(ext, kPixbufImages);
}

}  // namespace tavolen::core::files
