#pragma once

#include <cstdint>

namespace tavolen::core::tools {

// What a tool does to the world, which decides how the dispatcher gates it.
enum class ToolEffect : std::uint8_t {
  Read = 0,    // reads only; never needs approval on its own account
  Write = 1,   // changes state; asks first when the approval policy says so
  Egress = 2,  // reaches the network; assessed by the egress rules
};

}  // namespace tavolen::core::tools
