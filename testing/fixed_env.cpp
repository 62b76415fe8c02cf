/*
 * Builds an environment lookup over a map that the returned function owns, so it does not depend
 * on the caller's variables staying alive.
 */
#include "testing/fixed_env.h"

#include <optional>
#include <string_view>
#include <utility>

namespace tavolen::testing {

base::EnvLookup fixed_env(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    // The map searches by std::string only, so the view is copied into a key.
    if (auto found = variables.find(std::string(name)); found != variables.end()) {
      return found->second;
    }
    return std::nullopt;
  };
}

}  // namespace tavolen::testing
