/*
 * Looks up files in a compiled-in table, unpacks them and names their MIME type. A lookup gives a
 * pointer into the caller's table, valid as long as that table is, while unpacking makes a fresh
 * string on each call and keeps no cache.
 */
#include "app/shell/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tavolen::app {

const EmbeddedAsset* find_embedded_asset(std::span<const EmbeddedAsset> assets,
                                         std::string_view request_path) {
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  // Keys are compared byte for byte and paths are not normalised, so "/assets/../index.html" finds
  // nothing.
  const auto found = std::ranges::find(assets, request_path, &EmbeddedAsset::path);
  return found == assets.end() ? nullptr : &*found;
}

std::expected<std::string, base::Error> decompress_asset(const EmbeddedAsset& asset) {
  std::string bytes(asset.size, '\0');
  // Holds the buffer's capacity on the way in and the bytes written on the way out. Data longer
  // than `asset.size` makes the decoder fail; shorter data is caught by comparing the sizes.
  std::size_t decoded_size = bytes.size();
  const auto result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded_size,
                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    return std::unexpected(
        base::Error::internal("corrupt embedded asset " + std::string(asset.path)));
  }
  return bytes;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
  }};
  // The dot is part of each suffix, so the order of entries does not matter: "a.mjs" does not end
  // with ".js".
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace tavolen::app
