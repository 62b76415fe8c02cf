/*
 * Checks the scope against a real directory tree with links crossing its border in both
 * directions, then the percent decoder alone. The fixture allows only the vault, and url_path
 * encodes paths the way resolve expects them.
 */
#include "app/shell/asset_scope.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// "/" + the percent-encoded path, as the page's asset URLs carry it.
std::string url_path(const fs::path& path) {
  // The leading slash stays unescaped while the path's own slashes become "%2F": "/a b" gives
  // "/%2Fa%20b".
  std::string encoded = "/";
  for (const unsigned char c : path.native()) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      encoded.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // The high four bits pick the first digit and the low four the second: a space, 0x20, gives
      // "%20".
      encoded += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return encoded;
}

class AssetScopeTest : public ::testing::Test {
 protected:
  AssetScopeTest() {
    vault_ = temp_.path() / "vault";
    fs::create_directories(vault_ / "notes");
    // A sibling whose name begins with the allowed directory's name, which a plain text prefix
    // test would let in.
    fs::create_directories(temp_.path() / "vault-2");
    write_file(vault_ / "notes" / "photo 1.png", "png");
    write_file(temp_.path() / "vault-2" / "secret.txt", "secret");
    write_file(temp_.path() / "outside.txt", "secret");
    fs::create_symlink(temp_.path() / "outside.txt", vault_ / "escape.txt");
    fs::create_symlink(vault_ / "notes" / "photo 1.png", temp_.path() / "link-in.png");
    EXPECT_TRUE(scope_.allow_directory(vault_).has_value());
  }

  // Declared first, so it is destroyed after the members that refer to its tree.
  TempDir temp_;
  fs::path vault_;
  AssetScope scope_;
};

TEST_F(AssetScopeTest, FilesInsideAnAllowedDirectoryAreServed) {
  const auto file = scope_.resolve(url_path(vault_ / "notes" / "photo 1.png"));
  if (!file) FAIL() << "file has no value";
  // Compared with the canonical path, since the temporary directory may itself be reached through
  // a link.
  EXPECT_EQ(*file, fs::canonical(vault_ / "notes" / "photo 1.png"));
  // A link from outside that lands inside is judged by where it lands.
  EXPECT_TRUE(scope_.resolve(url_path(temp_.path() / "link-in.png")).has_value());
}

TEST_F(AssetScopeTest, NothingOutsideTheScopeIsServed) {
  // The first four name files that exist, so their refusal comes from the scope and not from a
  // missing file. The directory and the missing file fail before the scope is consulted, and the
  // last four fail on decoding or on not being absolute. The final one would name an allowed file
  // if the NUL cut it short.
  const std::string cases[] = {
      url_path(temp_.path() / "outside.txt"),
      url_path(vault_ / "escape.txt"),
      url_path(vault_ / ".." / "outside.txt"),
      url_path(temp_.path() / "vault-2" / "secret.txt"),
      url_path(vault_ / "notes"),
      url_path(vault_ / "missing.png"),
      "/relative%2Fpath",
      "/%2",
      "/%zz",
      url_path(vault_ / "notes" / "photo 1.png") + "%00",
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(scope_.resolve(path).has_value());
  }
}

TEST_F(AssetScopeTest, ADirectoryThatDoesNotExistCannotBeAllowed) {
  EXPECT_FALSE(scope_.allow_directory(temp_.path() / "missing").has_value());
}

TEST(PercentDecodeTest, DecodesEscapesAndRefusesMalformedOnes) {
  EXPECT_EQ(percent_decode("%2Fa%20b"), "/a b");
  EXPECT_EQ(percent_decode("plain"), "plain");
  // Lowercase digits count too, and the bytes of a multibyte UTF-8 character come through one by
  // one.
  EXPECT_EQ(percent_decode("%e2%80%a6"), "\xe2\x80\xa6");
  EXPECT_FALSE(percent_decode("%").has_value());
  EXPECT_FALSE(percent_decode("%4").has_value());
  EXPECT_FALSE(percent_decode("%g0").has_value());
  EXPECT_FALSE(percent_decode("a%00b").has_value());
}

}  // namespace
}  // namespace tavolen::app
