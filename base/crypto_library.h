#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tavolen::base {

// OpenSSL's libcrypto, for what the system takes from it (Base64, and secure
// random bytes where the kernel gives none). It is opened by the first call
// that needs it, not linked: its relocations alone were a large share of
// every start of the core, which answers its first requests without it.
//
// The table of the functions used; a member is never null.
struct CryptoApi {
  decltype(&::RAND_bytes) rand_bytes;
  decltype(&::EVP_EncodeBlock) encode_block;
  decltype(&::EVP_DecodeBlock) decode_block;
};

// The entry points, libcrypto opened on the first call (tried once); null
// when it could not be opened.
const CryptoApi* crypto_api();

}  // namespace tavolen::base
