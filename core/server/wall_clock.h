#pragma once

#include <cstdint>

namespace tavolen::core::server {

// Milliseconds since the Unix epoch; 0 while the clock reads before it.
std::uint64_t now_ms();

}  // namespace tavolen::core::server
