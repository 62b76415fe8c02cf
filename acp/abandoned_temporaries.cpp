#include "acp/abandoned_temporaries.h"

#include <fcntl.h>

#include <string>
#include <string_view>
#include <system_error>

#include "acp/atomic_write.h"
#include "base/file.h"
#include "base/temporary_file.h"

namespace tavolen::acp {

namespace {

namespace fs = std::filesystem;

// ".acp-tmp-" and a ULID's 26 characters (Crockford's base 32): the only
// names an atomic write gives its temporary.
bool is_temporary_name(std::string_view name) {
  constexpr std::size_t kUlidLength = 26;
  constexpr std::string_view kUlidDigits = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  if (!name.starts_with(kTemporaryPrefix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  return name.size() == kUlidLength &&
         name.find_first_not_of(kUlidDigits) == std::string_view::npos;
}

std::size_t remove_in_task_directory(const fs::path& directory) {
  // Opened without following a link, and every removal made relative to
  // it, so a directory swapped for a link meanwhile leads nowhere else.
  const auto opened = base::FileDescriptor::open(directory, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (!opened) return 0;
  std::size_t removed = 0;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().native();
    if (!is_temporary_name(name)) continue;
    if (base::remove_abandoned_temporary(opened->get(), name)) ++removed;
  }
  return removed;
}

}  // namespace

std::size_t remove_abandoned_temporaries(const fs::path& root) {
  std::size_t removed = 0;
  std::error_code error;
  fs::directory_iterator tasks(root / "tasks", error);
  for (; !error && tasks != fs::directory_iterator(); tasks.increment(error)) {
    std::error_code status_error;
    if (!fs::is_directory(tasks->symlink_status(status_error))) continue;
    removed += remove_in_task_directory(tasks->path());
  }
  return removed;
}

}  // namespace tavolen::acp
