#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace tavolen::app {

// How the configuration lock waits: a lock older than `stale_after` is taken
// to belong to a dead writer and removed; the acquisition gives up once
// `give_up_after` has passed; it retries every `poll`.
struct LockTiming {
  std::chrono::steady_clock::duration stale_after = std::chrono::seconds(2);
  std::chrono::steady_clock::duration give_up_after = std::chrono::seconds(4);
  std::chrono::steady_clock::duration poll = std::chrono::milliseconds(10);
};

// The held lock "app-config.lock": a file created exclusively whose content
// is this holder's token ("<pid>-<n>"). Dropping it releases the lock,
// removing the file only while it still carries this token (a writer that
// took the lock over as stale keeps it). Move-only.
class ConfigLock {
 public:
  // Creates the directory when missing, then the lock file. Fails with the
  // system's error text, or with "vault config lock contended past timeout".
  static std::expected<ConfigLock, base::Error> acquire(const std::filesystem::path& directory,
                                                        const LockTiming& timing = {});

  ConfigLock(ConfigLock&& other) noexcept;
  ConfigLock& operator=(ConfigLock&& other) noexcept;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  ~ConfigLock();

  const std::string& token() const { return token_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  ConfigLock(std::filesystem::path path, std::string token)
      : path_(std::move(path)), token_(std::move(token)) {}
  void release();

  std::filesystem::path path_;
  std::string token_;
};

}  // namespace tavolen::app
