#include "core/vault/stale_temporaries.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/temporary_name.h"

namespace tavolen::core::vault {
namespace {

namespace fs = std::filesystem;

// Whether the process that wrote a temporary is gone. Our own process is not:
// a write of this boot may be under way.
bool writer_is_gone(pid_t pid) {
  if (pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& root) {
  std::size_t removed = 0;
  std::error_code error;
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    std::error_code status_error;
    // symlink_status: a link named like a temporary is a user's, not ours.
    if (!fs::is_regular_file(entry.symlink_status(status_error))) continue;
    const auto owner = base::temporary_name_owner(entry.path().filename().native());
    if (!owner || !writer_is_gone(*owner)) continue;
    std::error_code remove_error;
    if (fs::remove(entry.path(), remove_error)) ++removed;
  }
  return removed;
}

}  // namespace tavolen::core::vault
