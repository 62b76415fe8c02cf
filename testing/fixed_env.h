#pragma once

#include <map>
#include <string>

#include "base/environment.h"

namespace tavolen::testing {

// An environment holding exactly the given variables; every other name is unset.
base::EnvLookup fixed_env(std::map<std::string, std::string> variables);

}  // namespace tavolen::testing
