/*
 * Wraps getenv as a lookup, copying the name first because a string_view need not end in a null
 * byte.
 */
#include "core/credentials/environment.h"

#include <cstdlib>

namespace tavolen::core::credentials {

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace tavolen::core::credentials
