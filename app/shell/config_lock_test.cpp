/*
 * Exercises the lock on real temporary directories: normal holding, distinct tokens, takeover of a
 * stale lock, and both ways acquisition can fail.
 */
#include "app/shell/config_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "app/shell/vault_config.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Keeps the defaults' order, removal before giving up, but in milliseconds so that the waiting
// tests stay short.
const LockTiming kQuickLock{.stale_after = 60ms, .give_up_after = 120ms, .poll = 2ms};

TEST(ConfigLockTest, HoldsTheFileWithItsTokenAndRemovesItOnRelease) {
  TempDir temp;
  // Two missing levels show that acquire creates parents too.
  const auto dir = temp.path() / "not" / "yet";
  const auto path = dir / kVaultConfigLockName;
  {
    auto lock = ConfigLock::acquire(dir, kQuickLock);
    ASSERT_TRUE(lock.has_value()) << lock.error().to_string();
    EXPECT_TRUE(lock->token().starts_with(std::to_string(::getpid()) + "-"));
    EXPECT_EQ(read_file(path), lock->token());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ConfigLockTest, TokensOfOneProcessDiffer) {
  TempDir temp;
  std::string first;
  {
    // The inner scope releases this lock, so the second acquire finds the name free and need not
    // wait.
    auto lock = ConfigLock::acquire(temp.path(), kQuickLock);
    ASSERT_TRUE(lock.has_value());
    first = lock->token();
  }
  auto second = ConfigLock::acquire(temp.path(), kQuickLock);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->token(), first);
}

TEST(ConfigLockTest, AStaleLockIsTakenOverAndItsHolderLeavesTheNewOneInPlace) {
  TempDir temp;
  const auto path = temp.path() / kVaultConfigLockName;
  auto acquired = ConfigLock::acquire(temp.path(), kQuickLock);
  ASSERT_TRUE(acquired.has_value());
  // The optional lets the test destroy the old holder at a chosen moment. The move empties the
  // acquired object, so its own destructor removes nothing.
  std::optional<ConfigLock> old_holder(std::move(*acquired));
  const auto start = std::chrono::steady_clock::now();
  auto new_holder = ConfigLock::acquire(temp.path(), kQuickLock);
  ASSERT_TRUE(new_holder.has_value()) << new_holder.error().to_string();
  EXPECT_GE(std::chrono::steady_clock::now() - start, kQuickLock.stale_after);
  EXPECT_EQ(read_file(path), new_holder->token());
  // The old holder finds a foreign token in the file and must leave it.
  old_holder.reset();
  EXPECT_EQ(read_file(path), new_holder->token());
}

TEST(ConfigLockTest, GivesUpWhenTheLockKeepsComingBack) {
  TempDir temp;
  // A directory with something in it can be neither created nor removed as
  // a file: the lock stays taken however often it is declared stale.
  std::filesystem::create_directories(temp.path() / kVaultConfigLockName);
  // The attempted removal at 60 ms fails on the non-empty directory, so polling goes on until 120
  // ms have passed.
  write_file(temp.path() / kVaultConfigLockName / "inside", "x");
  const auto start = std::chrono::steady_clock::now();
  auto lock = ConfigLock::acquire(temp.path(), kQuickLock);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().to_string(), "vault config lock contended past timeout");
  EXPECT_GE(std::chrono::steady_clock::now() - start, kQuickLock.give_up_after);
}

TEST(ConfigLockTest, ADirectoryThatCannotBeMadeFailsWithTheSystemsText) {
  TempDir temp;
  // A plain file in the parent's place makes directory creation fail before any lock file is
  // tried.
  write_file(temp.path() / "plain", "x");
  auto lock = ConfigLock::acquire(temp.path() / "plain" / "dir", kQuickLock);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().to_string(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tavolen::app
