#include "base/crypto_library.h"

#include <optional>

#include "base/log.h"
#include "base/shared_library.h"

namespace tavolen::base {
namespace {

// The name the runtime package installs libcrypto under (its soname).
constexpr const char* kCryptoLibraryName = "libcrypto.so.3";

std::optional<CryptoApi> open_crypto_library() {
  auto library = SharedLibrary::open(kCryptoLibraryName);
  if (!library) {
    log().warn("libcrypto could not be loaded: {}", library.error());
    return std::nullopt;
  }
  CryptoApi entries{};
  if (!library->bind(entries.rand_bytes, "RAND_bytes") ||
      !library->bind(entries.encode_block, "EVP_EncodeBlock") ||
      !library->bind(entries.decode_block, "EVP_DecodeBlock")) {
    log().warn("libcrypto could not be loaded: {} lacks an entry point", kCryptoLibraryName);
    return std::nullopt;
  }
  return entries;
}

}  // namespace

const CryptoApi* crypto_api() {
  // Opened once, whichever thread asks first; the others wait for it.
  static const std::optional<CryptoApi> entries = open_crypto_library();
  return entries ? &*entries : nullptr;
}

}  // namespace tavolen::base
