#pragma once

#include <cstdint>

namespace tavolen::core::tools {

// What a tool does to the world, which decides how the dispatcher gates it.
// Handlers answer Read, Write or Egress; the catalogue names the other two
// for the tools that the pipeline carries out itself.
enum class ToolEffect : std::uint8_t {
  Read = 0,    // reads only; never needs approval on its own account
  Write = 1,   // changes state; asks first when the approval policy says so
  Egress = 2,  // reaches the network; assessed by the egress rules
  Pane = 3,    // reads or drives a browser tab or a terminal the user sees
  Agent = 4,   // starts, awaits or steers other agents
};

}  // namespace tavolen::core::tools
