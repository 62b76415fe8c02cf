#include "core/files/base64_data.h"

#include <cstdlib>

#include "base/crypto_library.h"

namespace tavolen::core::files {
namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// libcrypto is part of the installed system: without it there is no
// Base64, as there was no process before it was opened on first use.
const base::CryptoApi& crypto() {
  const base::CryptoApi* entries = base::crypto_api();
  if (entries == nullptr) std::abort();
  return *entries;
}

}  // namespace

std::expected<std::string, base::Error> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::unexpected(base::Error::invalid_params("Invalid input length."));
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!in_alphabet(text[i])) {
      return std::unexpected(base::Error::invalid_params(
          "Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
          std::to_string(i) + "."));
    }
  }
  if (text.empty()) return std::string();
  // The checked text is what OpenSSL decodes; it writes the padding out as
  // zero bytes, which are cut off again.
  std::string bytes(text.size() / 4 * 3, '\0');
  const int size = crypto().decode_block(reinterpret_cast<unsigned char*>(bytes.data()),
                                         reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<int>(text.size()));
  if (size < 0) return std::unexpected(base::Error::invalid_params("Invalid padding."));
  bytes.resize(static_cast<std::size_t>(size) - padding);
  return bytes;
}

std::string encode_base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int size = crypto().encode_block(reinterpret_cast<unsigned char*>(text.data()),
                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(size));
  return text;
}

}  // namespace tavolen::core::files
