/*
 * Reads, locks, replaces and deletes the JSON file that holds the provider keys. Plain reads fall
 * back to an empty object, while reads for an update report an error so that the write after them
 * cannot wipe keys. Neither the read nor the write takes a lock itself: a caller that changes the
 * file must hold the process mutex and the file lock from the read through to the write. Errors
 * pass through the failure helpers, which put the name of the failed step before the system's
 * text.
 */
#include "core/credentials/credentials_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file.h"
#include "base/utf8.h"

namespace tavolen::core::credentials {
namespace {

namespace fs = std::filesystem;
using base::Error;

constexpr const char* kFileName = "credentials.json";

// An I/O error shown as the context followed by the system's text.
std::unexpected<Error> failure(std::string_view context, const std::string& system_text) {
  return std::unexpected(
      Error::with_text(Error::Kind::Io, std::string(context) + ": " + system_text));
}
std::unexpected<Error> failure(std::string_view context, const Error& error) {
  return failure(context, error.own_text());
}
std::unexpected<Error> failure(std::string_view context, std::error_code code) {
  return failure(context, base::IoError::from(code).message);
}

// Missing folders are made private (0700), so the keys are never readable
// through a directory we made.
std::expected<void, Error> create_private_directories(const fs::path& directory) {
  if (auto made = base::create_private_directories(directory); !made) {
    return failure("credentials dir", made.error());
  }
  return {};
}

}  // namespace

fs::path credentials_directory(const base::EnvLookup& env) { return vault::data_dir_from_env(env); }

fs::path credentials_path(const base::EnvLookup& env) {
  return credentials_directory(env) / kFileName;
}

nlohmann::json read_credentials_map(const fs::path& path) {
  const auto text = base::read_file(path);
  if (!text) return nlohmann::json::object();
  // With exceptions off, a parse error gives a discarded value, which is not an object and so ends
  // in the empty object below.
  auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return nlohmann::json::object();
  return value;
}

std::expected<nlohmann::json, Error> read_credentials_for_update(const fs::path& path) {
  auto file = base::FileDescriptor::open(path, O_RDONLY);
  if (!file) {
    // A failed open counts as "no file yet" only when the path does not exist. A file that is
    // there but may not be opened passes the F_OK test and is reported, as is a path that runs
    // through a plain file (ENOTDIR).
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return nlohmann::json::object();
    return failure("read credentials", file.error());
  }
  auto text = base::read_to_end(file->get());
  if (!text) return failure("read credentials", text.error());
  // Checked before parsing because the parser also rejects bad UTF-8, which would then be reported
  // as invalid JSON.
  if (!base::is_valid_utf8(*text)) return failure("read credentials", "the file is not UTF-8");
  auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return failure("read credentials", "the file is not valid JSON");
  if (!value.is_object()) return failure("read credentials", "the file is not a JSON object");
  return value;
}

std::expected<CredentialsFileLock, Error> CredentialsFileLock::acquire(
    const fs::path& credentials_file) {
  fs::path directory = credentials_file.parent_path();
  // A bare file name such as "credentials.json" has an empty parent path, which stands for the
  // current directory.
  if (directory.empty()) directory = ".";
  if (auto created = create_private_directories(directory); !created) {
    return std::unexpected(std::move(created.error()));
  }
  // The lock sits on a file of its own because a write renames a new file over the credentials
  // file. A lock on the credentials file itself would stay with the replaced one, and the next
  // process would lock the new one without waiting.
  fs::path lock_path = credentials_file;
  lock_path += ".lock";
  auto fd = base::FileDescriptor::open(lock_path, O_RDWR | O_CREAT, 0600);
  if (!fd) return failure("lock credentials", fd.error());
  // Blocks until the current holder lets go. A signal can break the wait with EINTR, which is no
  // failure, so the call is repeated.
  while (::flock(fd->get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return failure("lock credentials", std::error_code(errno, std::generic_category()));
    }
  }
  return CredentialsFileLock(std::move(*fd));
}

std::expected<void, Error> write_credentials_file(const fs::path& path,
                                                  const nlohmann::json& object) {
  // Shared by the calls in this process, so two writes at the same time get different temporary
  // names; the process id in the name keeps other processes apart.
  static std::atomic<std::uint64_t> counter{0};
  return detail::write_credentials_file(path, object, counter);
}

std::expected<void, Error> remove_credentials_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return failure("remove credentials", std::error_code(errno, std::generic_category()));
  }
  return {};
}

std::mutex& credentials_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace detail {

std::expected<void, Error> write_credentials_file(const fs::path& path,
                                                  const nlohmann::json& object,
                                                  std::atomic<std::uint64_t>& counter) {
  fs::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  if (auto created = create_private_directories(directory); !created) return created;

  std::string text;
  try {
    // dump throws when a string in the object is not valid UTF-8. This runs before a number is
    // taken or a file is made, so the old file stays as it was.
    text = object.dump();
  } catch (const nlohmann::json::exception& e) {
    return failure("write credentials", std::string(e.what()));
  }

  // fetch_add returns the value before the increment: a counter at 2 names the file "...2.tmp" and
  // moves to 3. The number is used up even if the write then fails, so a retry gets a new name.
  const std::uint64_t number = counter.fetch_add(1);
  // Placed beside the target because a rename cannot cross file systems.
  const fs::path temporary = directory / (".credentials.json." + std::to_string(::getpid()) + "." +
                                          std::to_string(number) + ".tmp");
  auto replaced = base::replace_file_through(temporary, path, text, 0600);
  if (!replaced) return failure("write credentials", replaced.error());
  return {};
}

}  // namespace detail
}  // namespace tavolen::core::credentials
