#pragma once

#include <map>
#include <string>

#include "runtime/environment.h"

namespace tavolen::testing {

// An environment holding exactly the given variables; every other name is unset.
runtime::EnvLookup fixed_env(std::map<std::string, std::string> variables);

}  // namespace tavolen::testing
