#pragma once

#include <cstdint>

namespace tavolen::base {

// The system's wall clock, as stamps since the Unix epoch; a clock set
// before the epoch reads 0. Stamps are for records and for other processes
// to compare with, not for measuring intervals (the wall clock may jump).
std::int64_t wall_clock_ms();
std::int64_t wall_clock_ns();

}  // namespace tavolen::base
