#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace tavolen::base {

// The process-wide diagnostics logger. It starts with no sink, so the
// system's diagnostics are silent; a host or a test attaches a sink to see
// them (before starting the tasks whose diagnostics it wants).
spdlog::logger& log();

}  // namespace tavolen::base
