#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolen::app {

// One file of the built interface, compiled into the executable: its key
// (an absolute path such as "/index.html"), its size and its bytes
// compressed with Brotli.
struct EmbeddedAsset {
  std::string_view path;
  std::size_t size;
  std::span<const unsigned char> brotli;
};

// The interface's files, made at build time from the interface's build
// output (see app/web).
std::span<const EmbeddedAsset> embedded_web_assets();

// The entry whose key is exactly the request path ("/" stands for
// "/index.html"); null for every other path. Only the table's own keys can
// be served: no path reaches the file system.
const EmbeddedAsset* find_embedded_asset(std::span<const EmbeddedAsset> assets,
                                         std::string_view request_path);

// The decompressed bytes, or the reason they cannot be had.
std::expected<std::string, base::Error> decompress_asset(const EmbeddedAsset& asset);

// The MIME type served for a file name, by its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace tavolen::app
