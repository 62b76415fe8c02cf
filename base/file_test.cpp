/*
 * Exercises the file functions against a real scratch directory and checks both the returned value
 * and what is left on disk. The fixture makes a new directory for each test and removes it
 * afterwards, so the exact name lists that tests compare hold nothing from other tests. Expected
 * error texts are Linux's errno messages with their numbers.
 */
#include "base/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tavolen::base {
namespace {

namespace fs = std::filesystem;

// A scratch directory of its own (base sits below the shared test helpers).
class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so the string must be writable and
    // is stored only after the call.
    std::string pattern = (fs::temp_directory_path() / "tavolen-base-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The names in the directory, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      found.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting makes the comparisons stable.
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
};

TEST_F(FileTest, ReplacesAFileWholeWithTheGivenModeAndLeavesNoTemporary) {
  const fs::path target = dir_ / "a.json";
  ASSERT_TRUE(replace_file(target, "first", 0600).has_value());
  ASSERT_TRUE(replace_file(target, "second, longer", 0600).has_value());
  EXPECT_EQ(read_file(target).value(), "second, longer");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // An exact match works because 0600 has no group or other bits for a usual umask to clear: 0600
  // & ~022 is still 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
}

TEST_F(FileTest, ReplacingThroughANamedTemporaryRefusesOneThatExists) {
  const fs::path target = dir_ / "t";
  const fs::path temporary = dir_ / ".t.tmp";
  ASSERT_TRUE(replace_file_through(temporary, target, "x", 0644).has_value());
  EXPECT_EQ(read_file(target).value(), "x");
  // The first replacement renamed .t.tmp away, so the name is free to be occupied here.
  ASSERT_TRUE(replace_file(temporary, "in the way").has_value());
  auto refused = replace_file_through(temporary, target, "y", 0644);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "File exists (os error 17)");
  EXPECT_EQ(read_file(target).value(), "x");
  EXPECT_EQ(read_file(temporary).value(), "in the way") << "another's file is left alone";
}

TEST_F(FileTest, AFailedReplaceRemovesItsTemporary) {
  // The target is a directory: the rename fails after the bytes are written.
  fs::create_directory(dir_ / "d");
  auto failed = replace_file(dir_ / "d", "bytes");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), Error::Kind::Io);
  EXPECT_EQ(failed.error().to_string(), "Is a directory (os error 21)");
  EXPECT_EQ(names(), std::vector<std::string>{"d"});
}

TEST_F(FileTest, CreatesOnlyWhereNothingIsYet) {
  const fs::path target = dir_ / "new.md";
  EXPECT_EQ(create_file_if_absent(target, "one"), true);
  // A taken name is a successful false, not an error.
  EXPECT_EQ(create_file_if_absent(target, "two"), false);
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  EXPECT_EQ(create_file_if_absent(dir_ / "dangling", "three"), false);
  EXPECT_EQ(read_file(target).value(), "one");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "new.md"}));
}

TEST_F(FileTest, ReadsAndWritesThroughDescriptors) {
  const fs::path path = dir_ / "f";
  {
    auto file = FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(file.has_value());
    // Larger than read_to_end's 16384-byte buffer, so reading back the remaining 99990 bytes takes
    // at least seven rounds with data.
    ASSERT_TRUE(write_all(file->get(), std::string(100000, 'z')).has_value());
    ASSERT_TRUE(file->close().has_value());
    // close released the number, so the end of this block does not close it twice.
    EXPECT_FALSE(static_cast<bool>(*file));
  }
  auto file = FileDescriptor::open(path, O_RDONLY);
  ASSERT_TRUE(file.has_value());
  char buffer[10];
  EXPECT_EQ(read_some(file->get(), buffer).value(), 10u);
  EXPECT_EQ(read_to_end(file->get()).value().size(), 100000u - 10u);
  EXPECT_EQ(read_some(file->get(), buffer).value(), 0u);

  auto missing = read_file(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "No such file or directory (os error 2)");
  ASSERT_NE(missing.error().io_error(), nullptr);
  EXPECT_EQ(missing.error().io_error()->code, std::errc::no_such_file_or_directory);
}

TEST(Pipe, CarriesBytesToItsEndAndNeitherEndOutlivesAnExec) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.has_value()) << pipe.error().to_string();
  for (const FileDescriptor* end : {&pipe->read, &pipe->write}) {
    EXPECT_NE(::fcntl(end->get(), F_GETFD) & FD_CLOEXEC, 0);
  }
  // Seven bytes fit in the pipe's buffer, so this write returns with nobody reading yet.
  ASSERT_TRUE(write_all(pipe->write.get(), "through").has_value());
  pipe->write = FileDescriptor();  // the reader then sees the end
  EXPECT_EQ(read_to_end(pipe->read.get()).value(), "through");
}

TEST_F(FileTest, SendingToAClosedSocketIsAnErrorNotASignal) {
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  // Only this end gets an owner; the other is closed by hand to become the vanished peer.
  FileDescriptor mine(sockets[0]);
  ::close(sockets[1]);
  // With a plain write the closed peer would raise SIGPIPE, whose default action ends the whole
  // test program.
  auto sent = send_all(mine.get(), "hello");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().to_string(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace tavolen::base
