#include "runtime/log.h"

namespace tavolen::runtime {

spdlog::logger& log() {
  static spdlog::logger logger = [] {
    spdlog::logger made("tavolen");
    made.set_level(spdlog::level::trace);  // the sinks choose what they keep
    return made;
  }();
  return logger;
}

}  // namespace tavolen::runtime
