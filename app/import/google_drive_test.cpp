/*
 * Checks the parts of the Drive client that need no network: the query for a folder listing, the
 * addresses built from the environment, and an item's conversion from and to JSON. Each test
 * compares exact text, error messages included. The environment is a fixed map handed in, so the
 * machine's own variables play no part.
 */
#include "app/import/google_drive.h"

#include <gtest/gtest.h>

#include "testing/fixed_env.h"

namespace tavolen::app::import {
namespace {

TEST(GoogleDriveTest, FolderIdsAreEscapedInsideTheirQuotes) {
  // Unescaped, the last id would close the quote and add a second parent to the query; escaped,
  // all of it stays one string literal.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "'abc' in parents and trashed = false"},
      {"a'b", "'a\\'b' in parents and trashed = false"},
      {"a\\b", "'a\\\\b' in parents and trashed = false"},
      {"x' or 'y' in parents or '",
       "'x\\' or \\'y\\' in parents or \\'' in parents and trashed = false"},
  };
  for (const auto& [id, query] : cases) EXPECT_EQ(drive_folder_query(id), query) << id;
}

TEST(GoogleDriveTest, HostsComeFromTheEnvironmentElseGooglesOwn) {
  const auto published = GoogleApi::from_env(testing::fixed_env({}));
  EXPECT_EQ(published.auth_url, "https://accounts.google.com/o/oauth2/v2/auth");
  EXPECT_EQ(published.token_url, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(published.drive_files_url, "https://www.googleapis.com/drive/v3/files");
  // The first override ends in a slash and the others do not, yet each address has a single slash
  // before its path.
  const auto local =
      GoogleApi::from_env(testing::fixed_env({{"TAVOLEN_GOOGLE_AUTH_URL", "http://127.0.0.1:1/"},
                                              {"TAVOLEN_GOOGLE_TOKEN_URL", "http://127.0.0.1:2"},
                                              {"TAVOLEN_GOOGLE_DRIVE_URL", "http://127.0.0.1:3"}}));
  EXPECT_EQ(local.auth_url, "http://127.0.0.1:1/o/oauth2/v2/auth");
  EXPECT_EQ(local.token_url, "http://127.0.0.1:2/token");
  // The slash in the id becomes %2F, so the id stays one path segment.
  EXPECT_EQ(drive_file_url(local, "a/b"), "http://127.0.0.1:3/drive/v3/files/a%2Fb");
}

TEST(GoogleDriveTest, FilesNeedIdNameAndTypeAndKeepAbsentValuesAsNull) {
  // The extra member x is ignored, and the two absent members must come back as null, not be left
  // out.
  const auto file = drive_file_from_json({{"id", "1"}, {"name", "n"}, {"mimeType", "m"}, {"x", 1}});
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(nlohmann::json(*file), (nlohmann::json{{"id", "1"},
                                                   {"name", "n"},
                                                   {"mimeType", "m"},
                                                   {"modifiedTime", nullptr},
                                                   {"size", nullptr}}));
  const auto untyped = drive_file_from_json({{"id", "1"}, {"name", "n"}});
  ASSERT_FALSE(untyped.has_value());
  EXPECT_EQ(untyped.error().own_text(), "missing field `mimeType`");
  EXPECT_EQ(untyped.error().kind(), base::Error::Kind::Serde);
  EXPECT_EQ(drive_file_from_json({{"id", 1}, {"name", "n"}, {"mimeType", "m"}}).error().own_text(),
            "invalid type: `id` is not a string");
}

}  // namespace
}  // namespace tavolen::app::import
