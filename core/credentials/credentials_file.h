#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "base/environment.h"
#include "base/error.h"
#include "base/file.h"
#include "core/vault/data_dir.h"

namespace tavolen::core::credentials {

// The data directory that holds "credentials.json" (the one the core uses:
// TAVOLEN_VAULT when set, else the default data directory).
std::filesystem::path credentials_directory(const base::EnvLookup& env);

// credentials_directory joined with "credentials.json". Resolved anew at
// every read and write.
std::filesystem::path credentials_path(const base::EnvLookup& env);

// The file's JSON object. A missing or unreadable file, text that is not
// JSON and JSON that is not an object all read as an empty object.
nlohmann::json read_credentials_map(const std::filesystem::path& path);

// The file's JSON object for a read-modify-write: an empty object when there
// is no file; an error ("read credentials: ...") when a file exists but cannot
// be read, is not UTF-8 JSON or is not an object, since writing over it would
// lose every key it holds.
std::expected<nlohmann::json, base::Error> read_credentials_for_update(
    const std::filesystem::path& path);

// An exclusive advisory lock (flock) on "<file>.lock" beside the credentials
// file, held while alive, so read-modify-writes of several processes do not
// lose each other's updates. The directory is created (0700) when missing.
class CredentialsFileLock {
 public:
  static std::expected<CredentialsFileLock, base::Error> acquire(
      const std::filesystem::path& credentials_file);
  CredentialsFileLock(CredentialsFileLock&&) noexcept = default;
  CredentialsFileLock& operator=(CredentialsFileLock&&) noexcept = default;

 private:
  explicit CredentialsFileLock(base::FileDescriptor fd) : fd_(std::move(fd)) {}
  base::FileDescriptor fd_;  // closing it releases the lock
};

// Replaces the file with the object as compact JSON, members in ascending
// order. The text goes to an exclusively created temporary file (mode 0600)
// beside the target, is flushed to the device and renamed over the target,
// so readers see the old or the new file, never a torn one. Missing
// directories are created with mode 0700. Failures are I/O errors shown as
// "credentials dir: ..." or "write credentials: ..." with the system's text.
std::expected<void, base::Error> write_credentials_file(const std::filesystem::path& path,
                                                        const nlohmann::json& object);

// Deletes the file; a file that is already gone counts as deleted.
// Failure: "remove credentials: ..." with the system's error text.
std::expected<void, base::Error> remove_credentials_file(const std::filesystem::path& path);

// Serialises every read-modify-write of the file within the process.
std::mutex& credentials_file_mutex();

namespace detail {

// write_credentials_file with the counter that numbers the temporary files
// given explicitly: ".credentials.json.<pid>.<counter>.tmp".
std::expected<void, base::Error> write_credentials_file(const std::filesystem::path& path,
                                                        const nlohmann::json& object,
                                                        std::atomic<std::uint64_t>& counter);

}  // namespace detail
}  // namespace tavolen::core::credentials
