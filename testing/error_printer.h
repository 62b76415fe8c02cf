#pragma once

// Lets GoogleTest and test messages show an error by its display text
// ("not found: ...") instead of its bytes.

#include <ostream>

#include "base/error.h"

namespace tavolen::base {

inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.to_string();
}

}  // namespace tavolen::base
