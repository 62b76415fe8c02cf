/*
 * Parses the exit report as one whole decimal number, with the launcher's status as the fallback.
 */
#include "sandboxing/command_wait_status.h"

#include <charconv>
#include <string_view>

namespace tavolen::sandboxing {

int command_wait_status(const ProcessOutput& output) {
  std::string_view report = output.exit_report;
  if (report.ends_with('\n')) report.remove_suffix(1);
  int status = 0;
  // Parsing stops at the first character that is no digit, so "9 9" leaves end short.
  const auto [end, error] = std::from_chars(report.data(), report.data() + report.size(), status);
  if (report.empty() || error != std::errc() || end != report.data() + report.size() ||
      status < 0) {
    return output.wait_status;
  }
  return status;
}

}  // namespace tavolen::sandboxing
