/*
 * Loads a file in one read and checks the encoding before handing it over, so callers get either
 * valid text or an error.
 */
#include "core/vault/text_file.h"

#include "base/file.h"
#include "base/utf8.h"

namespace tavolen::core::vault {

std::expected<std::string, Error> read_text_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  if (!base::is_valid_utf8(*bytes)) {
    return std::unexpected(Error::io(std::make_error_code(std::errc::illegal_byte_sequence)));
  }
  // Moving out of the result avoids a second copy of the file.
  return std::move(*bytes);
}

}  // namespace tavolen::core::vault
