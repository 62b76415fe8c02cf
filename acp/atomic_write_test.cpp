/*
 * Exercises single and grouped atomic writes on real directories. Each case checks the returned
 * result, the content left at the target, and a listing of the directory, which would show a
 * temporary that was not cleaned up. The last test races several writers against a reader to see
 * that no partial content is ever visible.
 */
#include "acp/atomic_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace tavolen::acp {
namespace {

// Gives an empty string when the file can't be opened, so a missing file reads as a mismatch and
// not as a crash.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> entries_of(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
  const testing::TempDir temp;
  const auto path = temp.path() / "status.md";
  // Both flush modes run on the same path, so the durable round starts by replacing the file that
  // the plain round left.
  for (const bool durable : {false, true}) {
    ASSERT_TRUE(atomic_write(path, "first", durable).has_value());
    ASSERT_TRUE(atomic_write(path, durable ? "durable" : "second", durable).has_value());
    EXPECT_EQ(read_all(path), durable ? "durable" : "second");
    EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{"status.md"});
  }
}

TEST(AtomicWrite, AFailedRenameKeepsTheTargetAndRemovesTheTemporary) {
  const testing::TempDir temp;
  // A directory in the way: the rename over it fails.
  const auto target = temp.path() / "result.md";
  std::filesystem::create_directory(target);
  // The file inside makes the directory non-empty, and reading it back shows that the target was
  // not touched.
  std::ofstream(target / "inside") << "kept";
  const auto written = atomic_write(target, "new", true);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(read_all(target / "inside"), "kept");
  EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{"result.md"});
}

TEST(AtomicWrite, AGroupIsWrittenWholeEachWriteOnItsOwn) {
  const testing::TempDir temp;
  std::filesystem::create_directory(temp.path() / "a");
  std::filesystem::create_directory(temp.path() / "b");
  std::filesystem::create_directory(temp.path() / "b" / "result.md");  // in the way
  // The two failures differ in stage: "/" is refused before any file is made, while "b/result.md"
  // fails at the rename because a directory is there. The good writes stand first and last, so a
  // result put at the wrong index would show.
  const std::vector<AtomicWrite> writes{{temp.path() / "a" / "result.md", "for a"},
                                        {"/", "no parent"},
                                        {temp.path() / "b" / "result.md", "refused"},
                                        {temp.path() / "a" / "status.md", "also a"}};
  const auto results = atomic_write_durably(writes);
  ASSERT_EQ(results.size(), writes.size());
  EXPECT_TRUE(results[0].has_value());
  ASSERT_FALSE(results[1].has_value());
  EXPECT_EQ(results[1].error().to_string(), "path has no parent directory: \"/\"");
  EXPECT_FALSE(results[2].has_value());
  EXPECT_TRUE(results[3].has_value());
  EXPECT_EQ(read_all(temp.path() / "a" / "result.md"), "for a");
  EXPECT_EQ(read_all(temp.path() / "a" / "status.md"), "also a");
  EXPECT_EQ(entries_of(temp.path() / "a"), (std::vector<std::string>{"result.md", "status.md"}));
  EXPECT_EQ(entries_of(temp.path() / "b"), std::vector<std::string>{"result.md"});
}

TEST(AtomicWrite, RefusesAPathWithoutParentAndAMissingDirectory) {
  const auto root = atomic_write("/", "x", false);
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().to_string(), "path has no parent directory: \"/\"");
  EXPECT_FALSE(atomic_write("", "x", false).has_value());
  const testing::TempDir temp;
  // Missing parent directories are not created by the write, so this fails.
  EXPECT_FALSE(atomic_write(temp.path() / "missing" / "f", "x", false).has_value());
}

TEST(AtomicWrite, ConcurrentWritersNeverTearTheFile) {
  const testing::TempDir temp;
  const auto path = temp.path() / "task_card.json";
  const std::string a(std::size_t{64} * 1024, 'a');
  // The contents differ in both length and letter, so a cut-off or mixed read equals neither of
  // them.
  const std::string b(std::size_t{96} * 1024, 'b');
  ASSERT_TRUE(atomic_write(path, a, false).has_value());
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_all(path);
      if (seen != a && seen != b) ++torn;
    }
  });
  std::vector<std::thread> writers;
  writers.reserve(4);
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      // The sum w + i alternates the content per writer, so in each round two writers write a and
      // two write b.
      for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(atomic_write(path, (w + i) % 2 ? a : b, false).has_value());
    });
  }
  for (auto& writer : writers) writer.join();
  // Set only after the writers are joined, so the reader keeps checking through the last write.
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{"task_card.json"});
}

}  // namespace
}  // namespace tavolen::acp
