#include "base/log.h"

namespace tavolen::base {

spdlog::logger& log() {
  static spdlog::logger logger = [] {
    spdlog::logger made("tavolen");
    made.set_level(spdlog::level::trace);  // the sinks choose what they keep
    return made;
  }();
  return logger;
}

}  // namespace tavolen::base
