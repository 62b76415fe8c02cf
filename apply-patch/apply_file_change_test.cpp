/*
 * Runs the plain-path overload of apply_file_change on real files in a temporary directory and
 * checks the bytes, the error texts and the names left behind. A table covers hunks, line breaks
 * and missing files; the tests after it cover folders, links, permissions and writes that fail.
 * The helper changes carry the path notes/f.txt while the file worked on is elsewhere, which shows
 * that a change's own path serves only for messages.
 */
#include "apply-patch/apply_file_change.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/file_in_the_way.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::apply_patch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

FileChange add(std::string content) { return {FileChange::Add{"notes/f.txt", std::move(content)}}; }
FileChange remove() { return {FileChange::Delete{"notes/f.txt"}}; }
FileChange update(std::vector<Hunk> hunks) {
  return {FileChange::Update{"notes/f.txt", std::move(hunks)}};
}

// Every name in the directory, so that a left-over temporary file shows.
std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

mode_t current_umask() {
  // umask returns the old mask only while setting a new one, so the mask is set to 0 for a moment
  // and then put back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// What a change leads to: the file's bytes afterwards (none: no file), or an
// error text, after which the file must be as it was.
struct Outcome {
  std::optional<std::string> file;
  std::optional<std::string> error;
};
Outcome becomes(std::string bytes) { return {std::move(bytes), std::nullopt}; }
// Both fields empty means success with no file afterwards.
Outcome gone() { return {}; }
Outcome fails(std::string error) { return {std::nullopt, std::move(error)}; }

// Names the path inside the change, not the real one in the temporary directory.
constexpr const char* kNotFound = "could not locate the context for an update to notes/f.txt";

// gtest builds a new fixture for each test, so no test sees files made by another.
class ApplyFileChangeTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "f.txt"; }

  testing::TempDir dir_;
};

TEST_F(ApplyFileChangeTest, ChangesAsATable) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // none: no file
    FileChange change;
    Outcome expected;
  };
  const std::optional<std::string> absent;
  // Two cases show that hunks build on each other. In "ctx, end" the first hunk gives "ctx, mid,
  // ctx, end"; the second then finds "ctx, mid" at the top and leaves "M, ctx, end". In "x, y, x"
  // the first hunk turns y into x, and the second takes the first two of the three x lines,
  // leaving "pair, x".
  const std::vector<Case> cases = {
      {"add a new file", absent, add("x\ny\n"), becomes("x\ny\n")},
      {"add an empty file", absent, add(""), becomes("")},
      {"add over an existing file", "old\n", add("new\n"), becomes("new\n")},
      {"delete a file", "x\n", remove(), gone()},
      {"delete a missing file", absent, remove(), fails("io error: No such file or directory")},
      {"update a missing file", absent, update({Hunk{{}, {"x"}}}),
       fails("io error: No such file or directory")},
      {"update a file that is not UTF-8", "a\xFF\n", update({Hunk{{}, {"x"}}}),
       fails("io error: Invalid or incomplete multibyte or wide character")},
      {"CR LF ends become LF, the final one stays", "a\r\nb\r\n", update({Hunk{{"a"}, {"A"}}}),
       becomes("A\nb\n")},
      {"added lines after a last line without line break", "a\nb", update({Hunk{{}, {"c", "d"}}}),
       becomes("a\nb\nc\nd")},
      {"old lines in an empty file", "", update({Hunk{{"a"}, {"b"}}}), fails(kNotFound)},
      {"added lines in an empty file", "", update({Hunk{{}, {"x", "y"}}}), becomes("x\ny")},
      {"no hunks: CR LF to LF, final line break kept", "a\r\nb\r\n", update({}), becomes("a\nb\n")},
      {"no hunks: no final line break stays absent", "a\r\nb", update({}), becomes("a\nb")},
      {"only the last line ends in CR LF", "a\nb\r\n", update({}), becomes("a\nb\n")},
      {"mixed line ends all become LF", "a\r\nb\nc\r\n", update({Hunk{{"b"}, {"B"}}}),
       becomes("a\nB\nc\n")},
      {"context is matched byte for byte", "  a\n", update({Hunk{{"a"}, {"b"}}}), fails(kNotFound)},
      {"a lone carriage return is part of the line", "a\rb\nc\n", update({Hunk{{"a\rb"}, {"x"}}}),
       becomes("x\nc\n")},
      {"a file of one empty line", "\n", update({Hunk{{""}, {"x"}}}), becomes("x\n")},
      {"two hunks with the same context: the second finds the first one's text", "ctx\nend\n",
       update({Hunk{{"ctx"}, {"ctx", "mid", "ctx"}}, Hunk{{"ctx", "mid"}, {"M"}}}),
       becomes("M\nctx\nend\n")},
      {"a later hunk that fails leaves the file as it was", "a\nb\n",
       update({Hunk{{"a"}, {"A"}}, Hunk{{"zzz"}, {"Z"}}}), fails(kNotFound)},
      {"hunks apply in patch order, each from the first line", "x\ny\nx\n",
       update({Hunk{{"y"}, {"x"}}, Hunk{{"x", "x"}, {"pair"}}}), becomes("pair\nx\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one file name, so the file of the case before has to go; removing a missing
    // file is no error.
    fs::remove(file());
    if (c.before) write_file(file(), *c.before);
    const auto applied = apply_file_change(file(), c.change);
    if (c.expected.error) {
      ASSERT_FALSE(applied.has_value());
      EXPECT_EQ(applied.error().message(), *c.expected.error);
      // After a failure the file must exist exactly if it did before: a failed update of a missing
      // file must not create it.
      EXPECT_EQ(fs::exists(file()), c.before.has_value());
      if (c.before) {
        EXPECT_EQ(read_file(file()), *c.before);
      }
    } else {
      ASSERT_TRUE(applied.has_value()) << applied.error().message();
      EXPECT_EQ(fs::exists(file()), c.expected.file.has_value());
      if (c.expected.file) {
        EXPECT_EQ(read_file(file()), *c.expected.file);
      }
    }
    // The directory is empty after a delete or a failure on a missing file, and holds f.txt alone
    // otherwise; another name would be a left-over temporary file.
    const std::set<std::string> left = names_in(dir_.path());
    EXPECT_TRUE(left.empty() || left == std::set<std::string>{"f.txt"}) << "stray files";
  }
}

// Looks at the parts of an error beside its text. The same hunk first meets a missing file, which
// is an Io error with its code, and then a file without the line "a", which is ContextNotFound
// with the path.
TEST_F(ApplyFileChangeTest, ErrorKindsCarryTheirDetails) {
  const auto missing = apply_file_change(file(), update({Hunk{{"a"}, {}}}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), PatchError::Kind::Io);
  EXPECT_EQ(missing.error().io_error(), std::errc::no_such_file_or_directory);

  write_file(file(), "b\n");
  // The path has blanks at both ends and names no file here. It must come back untrimmed, so the
  // message has three blanks after "to": its own and two from the path.
  const auto not_found =
      apply_file_change(file(), {FileChange::Update{"  as written  ", {Hunk{{"a"}, {}}}}});
  ASSERT_FALSE(not_found.has_value());
  EXPECT_EQ(not_found.error().kind(), PatchError::Kind::ContextNotFound);
  EXPECT_EQ(not_found.error().path(), "  as written  ");
  EXPECT_EQ(not_found.error().message(),
            "could not locate the context for an update to   as written  ");
}

TEST_F(ApplyFileChangeTest, AddCreatesMissingParentDirectories) {
  const fs::path target = dir_.path() / "a" / "b" / "c.md";
  ASSERT_TRUE(apply_file_change(target, add("hi\n")).has_value());
  EXPECT_EQ(read_file(target), "hi\n");
  const auto permissions = fs::status(dir_.path() / "a" / "b").permissions();
  // New folders get 0777 less the umask, for example 0755 under 022.
  EXPECT_EQ(static_cast<mode_t>(permissions), 0777 & ~current_umask());
}

// A plain file stands where a folder is needed, so making the parents fails before any content is
// written. The blocking file must keep its "x".
TEST_F(ApplyFileChangeTest, AddFailsBeforeWritingWhenAParentCannotBeMade) {
  const fs::path blocker = dir_.path() / "blocker";
  ASSERT_TRUE(testing::put_file_in_the_way(blocker));
  const auto applied = apply_file_change(blocker / "sub" / "x.md", add("hi\n"));
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind(), PatchError::Kind::Io);
  EXPECT_EQ(applied.error().message(), "io error: Not a directory");
  EXPECT_EQ(read_file(blocker), "x");
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"blocker"});
}

// The three kinds reach the folder by different calls, namely unlinking, reading and replacing,
// yet all must report the same error and leave it in place.
TEST_F(ApplyFileChangeTest, DirectoriesAreNotFiles) {
  const fs::path directory = dir_.path() / "d";
  fs::create_directory(directory);
  for (const FileChange& change : {remove(), update({Hunk{{}, {"x"}}}), add("x")}) {
    const auto applied = apply_file_change(directory, change);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().message(), "io error: Is a directory");
    EXPECT_TRUE(fs::is_directory(directory));
  }
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"d"});
}

TEST_F(ApplyFileChangeTest, APathWithANulByteIsRefused) {
  write_file(dir_.path() / "a", "keep\n");
  // The explicit length keeps the NUL and the "b"; without it the string would end at "a". Handed
  // to the system, the full path would also read as "a", which is why that file exists and is
  // checked for its old content.
  const fs::path target = dir_.path() / std::string("a\0b", 3);
  for (const FileChange& change : {add("x\n"), remove(), update({Hunk{{}, {"x"}}})}) {
    const auto applied = apply_file_change(target, change);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().message(), "io error: Invalid argument");
  }
  EXPECT_EQ(read_file(dir_.path() / "a"), "keep\n");
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"a"});
}

// An update and an add through the link must both change real.md and leave link.md a link;
// replacing the link's own name would turn it into a plain file.
TEST_F(ApplyFileChangeTest, WritesGoThroughASymbolicLinkToItsFile) {
  const fs::path real = dir_.path() / "real.md";
  const fs::path link = dir_.path() / "link.md";
  write_file(real, "a\n");
  fs::create_symlink("real.md", link);
  ASSERT_TRUE(apply_file_change(link, update({Hunk{{"a"}, {"b"}}})).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "b\n");
  ASSERT_TRUE(apply_file_change(link, add("c\n")).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "c\n");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"link.md", "real.md"}));

  // A dangling link gets its file created where it points.
  fs::create_symlink("sub/new.md", dir_.path() / "dangling.md");
  // The folder may come after the link, as a relative link is resolved only when used, starting
  // from the folder that holds it.
  fs::create_directory(dir_.path() / "sub");
  ASSERT_TRUE(apply_file_change(dir_.path() / "dangling.md", add("d\n")).has_value());
  EXPECT_EQ(read_file(dir_.path() / "sub" / "new.md"), "d\n");

  // A link to itself is a loop, not a file.
  fs::create_symlink("loop.md", dir_.path() / "loop.md");
  const auto looped = apply_file_change(dir_.path() / "loop.md", add("x\n"));
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error().message(), "io error: Too many levels of symbolic links");
}

TEST_F(ApplyFileChangeTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  write_file(file(), "a\n");
  // Under a umask of 022 a new file would get 0644, so finding 0640 afterwards shows that the old
  // mode was carried over.
  fs::permissions(file(), static_cast<fs::perms>(0640));
  ASSERT_TRUE(apply_file_change(file(), update({Hunk{{"a"}, {"b"}}})).has_value());
  EXPECT_EQ(static_cast<mode_t>(fs::status(file()).permissions()), 0640u);
  ASSERT_TRUE(apply_file_change(file(), add("c\n")).has_value());
  EXPECT_EQ(static_cast<mode_t>(fs::status(file()).permissions()), 0640u);

  const fs::path fresh = dir_.path() / "fresh.md";
  ASSERT_TRUE(apply_file_change(fresh, add("n\n")).has_value());
  EXPECT_EQ(static_cast<mode_t>(fs::status(fresh).permissions()), 0666 & ~current_umask());
}

TEST_F(ApplyFileChangeTest, AFileWithTheLongestNameAllowedCanBeReplaced) {
  // 255 bytes is the usual limit for one file name on Linux, so a temporary name made by adding to
  // the target's name would be too long to create.
  const fs::path target = dir_.path() / std::string(255, 'n');
  write_file(target, "a\n");
  ASSERT_TRUE(apply_file_change(target, update({Hunk{{"a"}, {"b"}}})).has_value());
  EXPECT_EQ(read_file(target), "b\n");
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{std::string(255, 'n')});
}

// Replacing a file gives its name new content; another hard link to the old
// file, which may lie outside the checked paths, keeps the old bytes.
TEST_F(ApplyFileChangeTest, AHardLinkElsewhereKeepsTheOldBytes) {
  write_file(file(), "a\n");
  const fs::path other = dir_.path() / "other.txt";
  fs::create_hard_link(file(), other);
  ASSERT_TRUE(apply_file_change(file(), update({Hunk{{"a"}, {"b"}}})).has_value());
  EXPECT_EQ(read_file(file()), "b\n");
  // Writing into the existing file would have changed the bytes seen under both names.
  EXPECT_EQ(read_file(other), "a\n");
}

// Renaming over a file takes write permission on its folder, not on the file. A replacement by
// rename is therefore refused here only if the file's own permissions are looked at as well.
TEST_F(ApplyFileChangeTest, AFileThatMayNotBeWrittenIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
  write_file(file(), "a\n");
  fs::permissions(file(), static_cast<fs::perms>(0444));
  const auto applied = apply_file_change(file(), update({Hunk{{"a"}, {"b"}}}));
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().message(), "io error: Permission denied");
  EXPECT_EQ(read_file(file()), "a\n");
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"f.txt"});
}

// Lowers the file-size limit so that writing past it fails with EFBIG (the
// signal it would raise is ignored meanwhile); both come back on scope exit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Done before the limit drops, because SIGXFSZ ends the process by default.
    saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Only the soft limit goes down. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    lowered.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  // Undoes the steps in reverse order: the limit goes back up first, so the signal's old handling
  // never meets the lowered limit.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_handler_);
  }
  // False when the limit could not be lowered; a test must check it, as the writes would then
  // succeed.
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t saved_handler_;
  bool ok_ = false;
};

// The new content is 64 KiB against a limit of 4096 bytes, so the update and the add both fail
// part way. The eight old bytes must survive both, with no temporary file left.
TEST_F(ApplyFileChangeTest, AWriteThatFailsHalfWayLeavesTheFileWhole) {
  const std::string before = "keep me\n";
  write_file(file(), before);
  const std::string big(std::size_t{64} * 1024, 'x');
  // Kept outside the block so that the checks run after the limit is restored; while it is low, a
  // test report written to a file could fail as well.
  std::optional<std::string> update_error, add_error;
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    const auto updated = apply_file_change(file(), update({Hunk{{"keep me"}, {big}}}));
    if (!updated) update_error = updated.error().message();
    const auto added = apply_file_change(file(), add(big));
    if (!added) add_error = added.error().message();
  }
  EXPECT_EQ(update_error, "io error: File too large");
  EXPECT_EQ(add_error, "io error: File too large");
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"f.txt"});
}

}  // namespace
}  // namespace tavolen::apply_patch
