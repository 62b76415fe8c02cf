/*
 * Captures log lines by adding a ring buffer sink to the shared logger.
 */
#include "testing/captured_log.h"

#include "base/log.h"

namespace tavolen::testing {

CapturedLog::CapturedLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
  sink_->set_pattern("%l %v");
  base::log().sinks().push_back(sink_);
}

// Removes whichever sink is last, so nested captures must end in reverse order of creation.
CapturedLog::~CapturedLog() { base::log().sinks().pop_back(); }

std::vector<std::string> CapturedLog::lines() const {
  auto lines = sink_->last_formatted();
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
  }
  return lines;
}

}  // namespace tavolen::testing
