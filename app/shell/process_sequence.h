#pragma once

#include <cstdint>

namespace tavolen::app {

// The next value of the process-wide counter that numbers configuration
// lock tokens and temporary files (0 first), so that no two of them made by
// one process share a name. Safe from any thread.
std::uint64_t next_process_sequence();

}  // namespace tavolen::app
