/*
 * Works out where mailbox files live and writes them there. An artifact write checks the file
 * name, then goes through the task directory step, which checks the id and creates what is
 * missing, and ends in an atomic write. Each step returns its error at once, so later steps can
 * rely on checked components and an existing directory.
 */
#include "acp/mailbox_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "acp/atomic_write.h"
#include "acp/quoted.h"
#include "base/try.h"

namespace tavolen::acp {

namespace {

base::Error invalid_input(std::string text) {
  return base::Error::io(
      base::IoError{std::make_error_code(std::errc::invalid_argument), std::move(text)});
}

// mkdir -p with 0777 before the umask; an existing directory is no error.
std::expected<void, base::Error> create_task_directories(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> missing;
  // Climbs from the wanted directory to the nearest existing one, noting what is missing. A
  // relative path ends at its empty parent.
  for (std::filesystem::path current = directory; !current.empty();
       current = current.parent_path()) {
    struct stat status {};
    if (::stat(current.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) {
        return std::unexpected(base::Error::io(std::make_error_code(std::errc::not_a_directory)));
      }
      break;
    }
    missing.push_back(current);
    // The parent of "/" is "/" itself, so without this stop the climb would not end.
    if (current == current.parent_path()) break;
  }
  // The list runs from the deepest directory up, so it is walked backwards: if only /srv exists,
  // /srv/acp is made before /srv/acp/tasks.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another process may create the same directory between the stat and this call, so finding it
    // there counts as success.
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(base::Error::io(base::IoError::from_errno(errno)));
    }
  }
  return {};
}

}  // namespace

std::filesystem::path default_root(const base::EnvLookup& env) {
  std::filesystem::path base_dir;
  if (auto configured = env("TAVOLEN_AGENT_BASE_DIR")) {
    base_dir = std::move(*configured);
  } else if (auto home = env("HOME")) {
    base_dir = std::filesystem::path(std::move(*home)) / ".tavolen-agent";
  } else {
    base_dir = ".tavolen-agent";
  }
  return base_dir / "acp";
}

std::expected<void, base::Error> validate_component(std::string_view what, std::string_view value) {
  const auto edge_ok = [](char c) { return c != '.' && c != ' '; };
  // The emptiness test comes first because front() and back() need at least one character. The
  // edge rule also refuses "." and "..", so a component can't climb out of its directory.
  bool valid = !value.empty() && edge_ok(value.front()) && edge_ok(value.back());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte > 0x7E) valid = false;
  }
  if (valid) return {};
  return std::unexpected(invalid_input("invalid " + std::string(what) + ": " + quoted_form(value)));
}

std::expected<std::filesystem::path, base::Error> task_dir(const std::filesystem::path& root,
                                                           std::string_view task_id) {
  TRY(validate_component("task", task_id));
  std::filesystem::path directory = root / "tasks" / std::string(task_id);
  TRY(create_task_directories(directory));
  return directory;
}

std::expected<std::filesystem::path, base::Error> write_task_artifact(
    const std::filesystem::path& root, std::string_view task_id, std::string_view name,
    std::string_view bytes, bool durable) {
  TRY(validate_component("artifact name", name));
  const std::filesystem::path directory = TRY(task_dir(root, task_id));
  std::filesystem::path path = directory / std::string(name);
  TRY(atomic_write(path, bytes, durable));
  return path;
}

}  // namespace tavolen::acp
