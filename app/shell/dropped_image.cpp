/*
 * Reads an image file dropped on a document, decides its type from its content and hands it to the
 * page as Base64. The command moves the blocking file work to a pool thread, where
 * `read_dropped_image` checks the path, opens it, checks the opened file again and reads it under
 * a size limit. The bytes then go through `image_type_of`, which tries fixed signatures first and
 * the looser formats after them. Each failure on the way is turned by `refusal` into one message
 * that names the file, and the command passes that on unchanged.
 */
#include "app/shell/dropped_image.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <utility>

#include "app/shell/path_text.h"
#include "base/file.h"
#include "runtime/blocking_pool.h"

namespace tavolen::app {

namespace {

namespace fs = std::filesystem;

struct ImageSignature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

// The sv suffix matters: it keeps the zero bytes inside a signature. Built from a plain C string,
// "MM\0*" would end at its zero and match every file that starts with "MM".
constexpr std::array kImageSignatures{
    ImageSignature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    ImageSignature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    ImageSignature{0, "GIF87a"sv, "image/gif"sv},
    ImageSignature{0, "GIF89a"sv, "image/gif"sv},
    ImageSignature{8, "WEBP"sv, "image/webp"sv},  // after "RIFF" and the size
    ImageSignature{0, "II*\0"sv, "image/tiff"sv},
    ImageSignature{0, "MM\0*"sv, "image/tiff"sv},
};

// The brands of an ISO media file ("ftyp" box) that are still images.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kImageBrands{{
    {"avif", "image/avif"},
    {"avis", "image/avif"},
    {"heic", "image/heic"},
    {"heix", "image/heic"},
    {"heim", "image/heic"},
    {"heis", "image/heic"},
}};

// The length test must come first: `substr` throws when the offset lies past the end. "WEBP" at
// offset 8, for example, needs a head of at least 12 bytes.
bool has_at(std::string_view head, std::size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

bool is_riff_webp(std::string_view head) {
  return has_at(head, 0, "RIFF") && has_at(head, 8, "WEBP");
}

bool is_bitmap(std::string_view head) {
  // "BM" alone is too common a start; a bitmap's headers follow it (14 bytes
  // of file header, then the 4-byte size of the info header).
  return has_at(head, 0, "BM") && head.size() >= 18;
}

// The box starts with a 4-byte size, so "ftyp" stands at 4 and the major brand at 8. Only that
// brand is compared, not the compatible ones listed after it: "ftypisom" gives none.
std::optional<std::string_view> brand_type(std::string_view head) {
  if (!has_at(head, 4, "ftyp")) return std::nullopt;
  for (const auto& [brand, type] : kImageBrands)
    if (has_at(head, 8, brand)) return type;
  return std::nullopt;
}

// Folds ASCII capitals by hand, so the result does not depend on the locale: "Dot.SVG" matches
// because 'S' (83) + 32 is 's' (115).
bool ends_with_svg(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return std::ranges::equal(
      tail, ".svg"sv, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// Skips a UTF-8 byte order mark and white space, then requires '<', so plain text that merely
// mentions "<svg" is turned away. The character after the tag name must end it: "<svg>" passes,
// "<svgx" does not, nor does a head cut off right after "<svg".
bool has_svg_root(std::string_view head) {
  if (head.starts_with("\xef\xbb\xbf")) head.remove_prefix(3);
  const auto first = head.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || head[first] != '<') return false;
  // A prolog (XML declaration, comments, a doctype) may stand before it.
  const auto root = head.find("<svg");
  return root != std::string_view::npos && root + 4 < head.size() &&
         std::string_view(" \t\r\n>").find(head[root + 4]) != std::string_view::npos;
}

base::Error refusal(const fs::path& path, std::string_view why) {
  return base::Error::with_text(
      base::Error::Kind::Denied,
      fmt::format("cannot insert \"{}\": {}", path_text(path.filename()), why));
}

// Must be called straight after the failed system call, since another call in between could
// overwrite `errno`.
base::Error io_refusal(const fs::path& path) {
  return refusal(path, base::Error::io(base::IoError::from_errno(errno)).to_string());
}

// Whole mebibytes are shortened, other sizes stay exact: 20971520 gives "20 MiB", 1000 gives "1000
// bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMebibyte = std::uint64_t{1024} * 1024;
  if (bytes >= kMebibyte && bytes % kMebibyte == 0) return fmt::format("{} MiB", bytes / kMebibyte);
  return fmt::format("{} bytes", bytes);
}

std::string base64_of(std::string_view bytes) {
  // Every started group of 3 bytes becomes 4 characters, and `EVP_EncodeBlock` also writes a
  // closing zero that its result does not count. For 11 bytes the buffer is 4 * 4 + 1 = 17, cut to
  // 16 below.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(size));
  return text;
}

}  // namespace

std::optional<std::string_view> image_type_of(std::string_view head, std::string_view file_name) {
  for (const ImageSignature& signature : kImageSignatures) {
    // The entry at offset 8 is the WebP one; its bytes alone do not decide, because the file must
    // also start with "RIFF". A new signature at offset 8 would be tested as WebP too.
    if (signature.offset == 8 ? is_riff_webp(head)
                              : has_at(head, signature.offset, signature.bytes))
      return signature.type;
  }
  if (is_bitmap(head)) return "image/bmp";
  if (auto type = brand_type(head)) return type;
  // SVG has no signature, so this last test also asks for the file's extension, and looks for the
  // root within the first 4096 bytes.
  if (ends_with_svg(file_name) && has_svg_root(head.substr(0, 4096))) return "image/svg+xml";
  return std::nullopt;
}

std::expected<DroppedImage, base::Error> read_dropped_image(const fs::path& path,
                                                            std::uint64_t max_bytes) {
  if (!path.is_absolute()) return std::unexpected(refusal(path, "not an absolute path"));
  struct stat info {};
  // `lstat` describes the link itself, so a link gets its own message, and pipes and devices are
  // turned away before anything opens them. O_NONBLOCK covers a pipe that takes the file's place
  // after this check: opening it for reading would otherwise wait for a writer.
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(io_refusal(path));
  if (S_ISLNK(info.st_mode)) return std::unexpected(refusal(path, "it is a symbolic link"));
  if (!S_ISREG(info.st_mode)) return std::unexpected(refusal(path, "not a regular file"));
  // The link may have been put in place since: the open does not follow it,
  // and the descriptor's own file decides the rest.
  auto fd = base::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) {
    const base::IoError* failure = fd.error().io_error();
    // O_NOFOLLOW makes the open fail with ELOOP on a link; it is reported in the same words as a
    // link found by `lstat`.
    if (failure != nullptr && failure->code == std::errc::too_many_symbolic_link_levels)
      return std::unexpected(refusal(path, "it is a symbolic link"));
    return std::unexpected(refusal(path, fd.error().to_string()));
  }
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(io_refusal(path));
  if (!S_ISREG(info.st_mode)) return std::unexpected(refusal(path, "not a regular file"));
  const std::string too_large = "larger than " + size_text(max_bytes);
  // Checked before the reserve below, so an oversized file does not cause an allocation of its
  // size.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return std::unexpected(refusal(path, too_large));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::string chunk(std::size_t{64} * 1024, '\0');
  // One byte past the limit tells a file that grew since from one that fits.
  while (bytes.size() <= max_bytes) {
    // With a limit of 1000 the first read asks for 1001 bytes. If 1000 arrive, the next asks for
    // 1: end of file means the file fits, one more byte makes 1001 and the file is refused. The
    // loop condition keeps this at 1 or more, so a result of 0 does mean end of file.
    const std::size_t want = std::min<std::uint64_t>(chunk.size(), max_bytes + 1 - bytes.size());
    auto got = base::read_some(fd->get(), std::span<char>(chunk.data(), want));
    if (!got) return std::unexpected(refusal(path, got.error().to_string()));
    if (*got == 0) break;
    bytes.append(chunk.data(), *got);
  }
  if (bytes.size() > max_bytes) return std::unexpected(refusal(path, too_large));

  const std::string name = path_text(path.filename());
  const auto type = image_type_of(bytes, name);
  if (!type) {
    return std::unexpected(
        refusal(path, "not an image (PNG, JPEG, GIF, WebP, SVG, AVIF, BMP, TIFF or HEIC)"));
  }
  return DroppedImage{name, std::string(*type), std::move(bytes)};
}

runtime::Awaitable<CommandResult> read_dropped_image_command(std::string path) {
  auto read = [path = fs::path(std::move(path))] { return read_dropped_image(path); };
  // The file is read on the blocking pool so that a slow disk does not hold up the executor's
  // thread. The closure owns the path, and the size limit is the default one.
  auto image = co_await runtime::default_blocking_pool().run(std::move(read));
  if (!image) co_return std::unexpected(std::move(image).error());
  co_return nlohmann::json{
      {"name", image->name}, {"mimeType", image->mime_type}, {"data", base64_of(image->bytes)}};
}

void bind_editor_commands(CommandTable& commands, const runtime::Executor& executor) {
  commands.bind({"editor_read_dropped_image", CommandKind::Async, {"path"}},
                [executor](const CommandArgs& args, const Resolver& resolver) {
                  auto path = args.text("path");
                  if (!decoded(path, resolver)) return;
                  // The path moves into the coroutine's parameter, so nothing refers to `args`
                  // once the handler has returned.
                  answer_async(executor, resolver, read_dropped_image_command(std::move(*path)));
                });
}

}  // namespace tavolen::app
