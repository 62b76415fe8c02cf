/*
 * Guards a directory's configuration between processes with a file whose presence is the lock and
 * whose content names the holder. acquire tries exclusive creation in a loop, removes a lingering
 * file once, and gives up later. release compares the content first, so a displaced holder does
 * not delete its successor's lock.
 */
#include "app/shell/config_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "app/shell/process_sequence.h"
#include "app/shell/vault_config.h"
#include "base/file.h"
#include "core/error.h"

namespace tavolen::app {

namespace fs = std::filesystem;

namespace {

enum class Creation { Created, Exists };

base::Error os_error(int error_number) {
  return base::Error::io(base::IoError::from_errno(error_number));
}

// Creates the lock file exclusively and writes the token into it (a failed
// write still leaves a held lock).
std::expected<Creation, base::Error> create_lock_file(const fs::path& path,
                                                      const std::string& token) {
  auto file = base::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!file) {
    // Only "file exists" means contention; other errors end the acquisition at once.
    const base::IoError* io = file.error().io_error();
    if (io && io->code == std::errc::file_exists) return Creation::Exists;
    return std::unexpected(file.error());
  }
  [[maybe_unused]] const auto ignored = base::write_all(file->get(), token);
  return Creation::Created;
}

std::string read_token(const fs::path& path) {
  // A file that cannot be opened reads as empty, which matches no token, so release leaves the
  // path alone.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

}  // namespace

std::expected<ConfigLock, base::Error> ConfigLock::acquire(const fs::path& directory,
                                                           const LockTiming& timing) {
  std::error_code made;
  fs::create_directories(directory, made);
  if (made) return std::unexpected(os_error(made.value()));
  const fs::path path = directory / kVaultConfigLockName;
  // For example "4211-7": the process id separates processes, the sequence number separates locks
  // within one.
  const std::string token =
      std::to_string(::getpid()) + "-" + std::to_string(next_process_sequence());
  const auto start = std::chrono::steady_clock::now();
  bool stale_removed = false;
  for (;;) {
    const auto created = create_lock_file(path, token);
    if (!created) return std::unexpected(created.error());
    if (*created == Creation::Created) return ConfigLock(path, token);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The time counts from this caller's start, not from the file's age. With the defaults,
    // removal comes at 2 s, and failure at 4 s if the lock is still taken.
    if (!stale_removed && waited >= timing.stale_after) {
      // The holder has had long enough: take it to be dead.
      std::error_code ignored;
      fs::remove(path, ignored);
      stale_removed = true;
      // Retries without sleeping, to claim the freed name quickly.
      continue;
    }
    if (stale_removed && waited >= timing.give_up_after) {
      return std::unexpected(base::Error::with_text(base::Error::Kind::Io,
                                                    "vault config lock contended past timeout"));
    }
    std::this_thread::sleep_for(timing.poll);
  }
}

// The source is left with an empty path, which release takes as nothing held.
ConfigLock::ConfigLock(ConfigLock&& other) noexcept
    : path_(std::exchange(other.path_, {})), token_(std::exchange(other.token_, {})) {}

ConfigLock& ConfigLock::operator=(ConfigLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far must go before its path is overwritten.
    release();
    path_ = std::exchange(other.path_, {});
    token_ = std::exchange(other.token_, {});
  }
  return *this;
}

ConfigLock::~ConfigLock() { release(); }

void ConfigLock::release() {
  if (path_.empty()) return;
  // Another writer may have removed this lock as stale and hold its own now.
  if (read_token(path_) == token_) {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  path_.clear();
}

}  // namespace tavolen::app
