/*
 * Decides from the bytes alone, without looking at the disk, whether a text is one plain name, and
 * turns a refusal into an error.
 */
#include "core/vault/path_component.h"

#include <string>

namespace tavolen::core::vault {

bool is_plain_component(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  // A NUL byte would cut the name short in a C call.
  return text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

std::expected<void, Error> check_plain_component(std::string_view what, std::string_view text) {
  if (is_plain_component(text)) return {};
  std::string message(what);
  message += " is not a single path component: ";
  message += text;
  return std::unexpected(Error::invalid_params(std::move(message)));
}

}  // namespace tavolen::core::vault
