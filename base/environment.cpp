/*
 * Reads variables as owned copies, with the UTF-8 check kept apart from the raw lookup.
 */
#include "base/environment.h"

#include <cstdlib>

#include "base/utf8.h"

namespace tavolen::base {

std::optional<std::string> process_env(std::string_view name) {
  // getenv needs a terminating zero, which a view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> text_variable(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace tavolen::base
