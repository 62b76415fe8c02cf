/*
 * Checks that the clean-up goes by the writer's process id in a temporary's name and by the kind
 * of file. A child that has ended plays the killed writer and the test process a live one.
 */
#include "core/vault/stale_temporaries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/child_exit.h"
#include "base/spawn.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::vault {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::read_file;
using tavolen::testing::write_file;

// The id of a process that has ended and been reaped.
pid_t ended_process() {
  base::SpawnPlan plan;
  plan.program = "/bin/true";
  const pid_t child = base::spawn(plan).value();
  // Until it is reaped the child is a zombie that a signal 0 probe still finds, so its files would
  // count as in use.
  EXPECT_TRUE(base::reap(child).has_value());
  return child;
}

TEST(StaleTemporaries, OnlyTheAppsOwnLeftoversOfEndedWritersGo) {
  tavolen::testing::TempDir dir;
  const fs::path root = dir.path() / "vault";
  const fs::path outside = dir.path() / "outside.md";
  fs::create_directories(root / "notes" / "deep");
  write_file(outside, "outside");
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(::getpid());

  const fs::path stale = root / (".plan.md.tmp-" + dead + "-3-12345");
  const fs::path stale_deep = root / "notes" / "deep" / (".a.md.tmp-" + dead + "-0-9");
  const fs::path in_flight = root / (".plan.md.tmp-" + alive + "-4-777");
  // Has the .tmp- part but no process id and numbers after it, so it is not taken for a temporary.
  const fs::path look_alike = root / "notes" / ".plan.md.tmp-backup";
  const fs::path users_file = root / "notes" / "plan.md";
  const fs::path link = root / (".link.md.tmp-" + dead + "-1-1");
  for (const auto& path : {stale, stale_deep, in_flight, look_alike, users_file}) {
    write_file(path, "text");
  }
  // The link carries the ended writer's id, so its being a link is all that keeps it.
  fs::create_symlink(outside, link);

  EXPECT_EQ(remove_stale_temporaries(root), 2u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale_deep));
  for (const auto& kept : {in_flight, look_alike, users_file}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(outside), "outside");
}

TEST(StaleTemporaries, AMissingVaultIsNoFault) {
  tavolen::testing::TempDir dir;
  // Opening a missing root sets the error code, so the loop never starts.
  EXPECT_EQ(remove_stale_temporaries(dir.path() / "absent"), 0u);
}

}  // namespace
}  // namespace tavolen::core::vault
