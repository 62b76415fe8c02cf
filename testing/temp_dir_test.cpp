/*
 * Checks that a TempDir is unique, empty and removed with its contents, and that a failure to make
 * one fails the running test. The second test steers the directory's location through TMPDIR,
 * which a small guard object restores.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "testing/whole_file.h"

namespace tavolen::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, IsAFreshDirectoryRemovedWithItsContents) {
  fs::path kept;
  {
    TempDir first;
    TempDir second;
    kept = first.path();
    ASSERT_TRUE(fs::is_directory(kept));
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(fs::is_empty(kept));
    fs::create_directories(kept / "a" / "b");
    write_file(kept / "a" / "b" / "file", "x");
  }
  EXPECT_FALSE(fs::exists(kept));
}

// Points TMPDIR elsewhere for the life of the object.
class TmpdirOverride {
 public:
  explicit TmpdirOverride(const std::string& value) {
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpdirOverride() {
    // An unset variable is restored as unset, which differs from an empty one.
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TmpdirOverride(const TmpdirOverride&) = delete;
  TmpdirOverride& operator=(const TmpdirOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(TempDirTest, ADirectoryThatCannotBeMadeFailsTheTest) {
  TempDir parent;
  // A temporary directory that is missing, and one where nothing can be made.
  for (const std::string& tmpdir : {(parent.path() / "missing").string(), std::string("/proc")}) {
    // A missing folder fails in the lookup of the temporary directory, while /proc exists and
    // fails in mkdtemp, so both error paths run.
    const TmpdirOverride unusable(tmpdir);
    // The macro's statement cannot use local variables, so the location reaches it through the
    // environment.
    EXPECT_FATAL_FAILURE(
        {
          const TempDir dir;
          EXPECT_TRUE(dir.path().empty());
        },
        "cannot make a scratch directory");
  }
}

}  // namespace
}  // namespace tavolen::testing
