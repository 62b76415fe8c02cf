/*
 * Covers the sweep from two sides: one test lays out abandoned, misnamed and held temporaries by
 * hand and counts what goes, the other runs the sweep in a thread while real atomic writes are
 * made. The expected names come from listing the directories afterwards, so a file wrongly kept
 * shows as well as one wrongly removed.
 */
#include "acp/abandoned_temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "acp/atomic_write.h"
#include "base/file.h"
#include "base/temporary_file.h"
#include "runtime/ulid.h"
#include "testing/temp_dir.h"

namespace tavolen::acp {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  return names;
}

std::string temporary_name() { return std::string(kTemporaryPrefix) + runtime::new_ulid().text(); }

void put(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(AbandonedTemporaries, OnlyTemporariesNoWriterHoldsGo) {
  tavolen::testing::TempDir dir;
  const fs::path root = dir.path() / "acp";
  const fs::path first = root / "tasks" / "first";
  const fs::path second = root / "tasks" / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  const std::string left_first = temporary_name();
  const std::string left_second = temporary_name();
  put(first / left_first, "killed mid-write");
  put(second / left_second, "killed mid-write");
  put(first / "status.md", "---\nstate: working\n---\n");
  // Names an atomic write never gives its temporary.
  put(second / ".acp-tmp-", "");
  put(second / ".acp-tmp-backup", "");
  put(second / (temporary_name() + "x"), "");
  // A write under way: its writer holds the temporary.
  const auto directory = base::FileDescriptor::open(first, O_PATH | O_DIRECTORY).value();
  const std::string in_flight = temporary_name();
  // Must stay in scope past the sweep: holding this object is what marks the file as in use.
  auto writing = base::TemporaryFile::create_named(directory.get(), in_flight);
  ASSERT_TRUE(writing) << writing.error().to_string();

  // Four files lie here and only the left temporary may go, so three must stay.
  const auto kept_in_second = names_in(second).size() - 1;
  EXPECT_EQ(remove_abandoned_temporaries(root), 2u);
  EXPECT_EQ(names_in(first), (std::vector<std::string>{in_flight, "status.md"}));
  EXPECT_EQ(names_in(second).size(), kept_in_second);
  EXPECT_FALSE(fs::exists(second / left_second));
  // A root that does not exist ends the sweep before its first step, with nothing counted.
  EXPECT_EQ(remove_abandoned_temporaries(dir.path() / "absent"), 0u);
}

// A sweep running beside writers never takes a write under way for an
// abandoned one: every write lands whole.
TEST(AbandonedTemporaries, ASweepBesideWritersBreaksNoWrite) {
  tavolen::testing::TempDir dir;
  const fs::path root = dir.path() / "acp";
  const fs::path task = root / "tasks" / "t";
  fs::create_directories(task);
  std::atomic<bool> writing{true};
  std::thread sweeper([&] {
    while (writing) remove_abandoned_temporaries(root);
  });
  int failures = 0;
  for (int n = 0; n < 300; ++n) {
    if (!atomic_write(task / "result.md", "result " + std::to_string(n), false)) ++failures;
  }
  // Cleared before the join, since the sweeper loops until it sees this.
  writing = false;
  sweeper.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(names_in(task), std::vector<std::string>{"result.md"});
}

}  // namespace
}  // namespace tavolen::acp
