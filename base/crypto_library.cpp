#include "base/crypto_library.h"

#include <optional>

#include "base/shared_library.h"

namespace tavolen::base {
namespace {

// The name the runtime package installs libcrypto under (its soname).
constexpr const char* kCryptoLibraryName = "libcrypto.so.3";

bool bind_entries(const SharedLibrary& library, CryptoApi& entries) {
  return library.bind(entries.rand_bytes, "RAND_bytes") &&
         library.bind(entries.encode_block, "EVP_EncodeBlock") &&
         library.bind(entries.decode_block, "EVP_DecodeBlock");
}

std::optional<CryptoApi> open_crypto_library() {
  return open_entry_table<CryptoApi>(kCryptoLibraryName, "libcrypto could not be loaded",
                                     bind_entries);
}

}  // namespace

const CryptoApi* crypto_api() {
  // Opened once, whichever thread asks first; the others wait for it.
  static const std::optional<CryptoApi> entries = open_crypto_library();
  return entries ? &*entries : nullptr;
}

}  // namespace tavolen::base
