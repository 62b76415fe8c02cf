#include "sandboxing/sandbox_start.h"

#include <sys/wait.h>

#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::sandboxing {

std::optional<std::string> sandbox_start_failure(const ProcessOutput& output) {
  if (output.status_report.find("\"child-pid\"") != std::string::npos) return std::nullopt;
  std::string said = base::to_lossy_utf8(output.stderr_bytes);
  said = std::string(base::trim_white_space(said));
  std::string text = "the sandbox (bubblewrap) could not start the command";
  if (!said.empty()) return text + ": " + said;
  if (WIFEXITED(output.wait_status)) {
    return text + " (exit status " + std::to_string(WEXITSTATUS(output.wait_status)) + ")";
  }
  return text;
}

}  // namespace tavolen::sandboxing
