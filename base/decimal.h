#pragma once

#include <string>

namespace tavolen::base {

// The decimal digits of an unsigned 128-bit count ("0" for zero): what
// millisecond stamps kept as 128-bit numbers are written as.
std::string to_decimal(unsigned __int128 value);

}  // namespace tavolen::base
