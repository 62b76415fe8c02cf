#include "base/file_group.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"

namespace tavolen::base {
namespace {

namespace fs = std::filesystem;

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A scratch directory of its own (base sits below the shared test helpers).
class FileGroupTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavolen-base-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every entry below the directory, hidden ones included, relative to it.
  std::vector<std::string> entries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      found.push_back(fs::relative(entry.path(), dir_).string());
    }
    std::ranges::sort(found);
    return found;
  }

  fs::path dir_;
};

// A group of files in two directories: each that fails (a directory in the
// way of its rename, a temporary name taken, a missing directory) fails
// alone and leaves no temporary of its own behind; the others are replaced.
TEST_F(FileGroupTest, ReplacesEachFileOfAGroupAndFailsEachOnItsOwn) {
  fs::create_directory(dir_ / "one");
  fs::create_directory(dir_ / "two");
  fs::create_directory(dir_ / "two" / "taken");
  ASSERT_TRUE(replace_file(dir_ / "one" / "a", "old a").has_value());
  ASSERT_TRUE(replace_file(dir_ / "two" / ".in-the-way", "another's").has_value());
  const std::vector<FileReplacement> group{
      {dir_ / "one" / ".a.tmp", dir_ / "one" / "a", "new a"},
      {dir_ / "two" / ".taken.tmp", dir_ / "two" / "taken", "never placed"},
      {dir_ / "two" / ".in-the-way", dir_ / "two" / "c", "never written"},
      {dir_ / "missing" / ".d.tmp", dir_ / "missing" / "d", "no directory"},
      {dir_ / "two" / ".b.tmp", dir_ / "two" / "b", "new b"},
  };
  const auto results = replace_files_durably(group, 0640);
  ASSERT_EQ(results.size(), group.size());
  EXPECT_TRUE(results[0].has_value());
  ASSERT_FALSE(results[1].has_value());
  EXPECT_EQ(results[1].error().to_string(), "Is a directory (os error 21)");
  ASSERT_FALSE(results[2].has_value());
  EXPECT_EQ(results[2].error().to_string(), "File exists (os error 17)");
  ASSERT_FALSE(results[3].has_value());
  EXPECT_EQ(results[3].error().to_string(), "No such file or directory (os error 2)");
  EXPECT_TRUE(results[4].has_value());

  EXPECT_EQ(read_file(dir_ / "one" / "a").value(), "new a");
  EXPECT_EQ(read_file(dir_ / "two" / "b").value(), "new b");
  EXPECT_EQ(read_file(dir_ / "two" / ".in-the-way").value(), "another's");
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "two" / "b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u & ~current_umask());
  EXPECT_EQ(entries(), (std::vector<std::string>{"one", "one/a", "two", "two/.in-the-way", "two/b",
                                                 "two/taken"}));
}

// A group larger than the flushes made at once, over directories shared by
// some of its files: each file ends in place with its own bytes, and no
// temporary is left.
TEST_F(FileGroupTest, ALargeGroupPlacesEveryFileWithItsOwnBytes) {
  constexpr int kFiles = 40;
  std::vector<std::string> texts;
  std::vector<FileReplacement> group;
  std::vector<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string directory = "d" + std::to_string(i % 15);
    fs::create_directories(dir_ / directory);
    texts.push_back("result " + std::to_string(i));
    const std::string name = "f" + std::to_string(i);
    expected.push_back(directory);
    expected.push_back(directory + "/" + name);
  }
  for (int i = 0; i < kFiles; ++i) {
    const fs::path directory = dir_ / ("d" + std::to_string(i % 15));
    const std::string name = "f" + std::to_string(i);
    group.push_back({directory / ("." + name + ".tmp"), directory / name, texts[i]});
  }
  const auto results = replace_files_durably(group);
  ASSERT_EQ(results.size(), group.size());
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(results[i].has_value()) << i;
    EXPECT_EQ(read_file(group[i].target).value_or(""), texts[i]);
  }
  std::ranges::sort(expected);
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(entries(), expected);
}

TEST_F(FileGroupTest, AnEmptyGroupDoesNothing) {
  EXPECT_TRUE(replace_files_durably({}).empty());
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace tavolen::base
