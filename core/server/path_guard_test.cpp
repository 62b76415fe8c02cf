// The file and settings methods of a server built without a vault root or
// spaces: what they answer before any other check.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/server/dispatcher.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::server {
namespace {

// Writes the file, making its missing folders first.
void put_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  tavolen::testing::write_file(path, text);
}

using jsonrpc::Value;

// Folds both outcomes into one string to compare: a result as its JSON text, an error as its code,
// a space and its message, such as "-32602 no workspace configured".
std::string answer_text(const Dispatcher& dispatcher, std::string method, std::string params) {
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(
      context, dispatcher.handle_request(std::move(method), Value::parse(params)),
      boost::asio::use_future);
  context.run();
  const auto result = future.get();
  if (result) return jsonrpc::write_json(*result);
  return std::to_string(result.error().code) + " " + result.error().message;
}

Dispatcher bare_server() {
  return Dispatcher("s", "1", protocol::ServerCapabilities{},
                    credentials::CredentialStores::without_keys("/nonexistent/credentials.json"));
}

TEST(PathGuardTest, WithoutAVaultRootEveryGuardedMethodIsRefusedFirst) {
  const auto server = bare_server();
  // The params are well formed for a path method, so the refusal comes from the absent root and
  // not from the path.
  for (const char* method :
       {"fs/tree", "fs/stat", "fs/readFile", "fs/writeFile", "fs/writeFileBase64", "fs/create",
        "fs/delete", "fs/openExternal", "fs/reveal", "fs/previewImage"}) {
    EXPECT_EQ(answer_text(server, method, R"({"path":"a.md"})"), "-32602 no workspace configured")
        << method;
  }
  // A move takes two paths in place of `path`, so it is asked apart from the loop.
  EXPECT_EQ(answer_text(server, "fs/move", R"({"from":"a","to":"b"})"),
            "-32602 no workspace configured");
  // The vault's own accessor names the root differently.
  EXPECT_EQ(answer_text(server, "identity/get", "{}"), "-32603 no vault root");
  // Not everything needs the root: this one answers with a result, its global scope left empty.
  EXPECT_EQ(answer_text(server, "workspace/scopes", "{}"), R"({"global":""})");
  // Empty params show the order of the checks. spaces/delete and projects/rename name the absent
  // manager first, while spaces/create complains about `name` before it looks for one.
  EXPECT_EQ(answer_text(server, "spaces/delete", "{}"), "-32603 no spaces manager");
  EXPECT_EQ(answer_text(server, "spaces/create", "{}"), "-32602 missing `name`");
  EXPECT_EQ(answer_text(server, "projects/rename", "{}"), "-32603 no projects manager");
  EXPECT_EQ(answer_text(server, "projects/list", R"({"space":"s"})"), "-32603 no projects manager");
  EXPECT_EQ(answer_text(server, "export/create", R"({"vaultOnly":true})"), "-32603 no data dir");
  EXPECT_EQ(answer_text(server, "config/get", R"({"key":"k"})"), "-32603 no config store");
  EXPECT_EQ(answer_text(server, "thread/list", "{}"), "-32603 this server has no thread store");
  EXPECT_EQ(answer_text(server, "search/messages", R"({"query":"q"})"), "-32603 no memory store");
}

TEST(PathGuardTest, WithoutSpacesOnlyTheVaultIsReachable) {
  tavolen::testing::TempDir temp;
  auto server = bare_server();
  server.with_vault_root(temp.path() / "vault");
  put_file(temp.path() / "vault" / "b.md", "b");
  // This file exists right beside the vault, so its refusal below is about where it lies and not
  // about a file that is not there.
  put_file(temp.path() / "outside.md", "o");
  // No folder `a` is ever made: `a/..` folds away without having to exist, and the result is the
  // absolute path inside the vault.
  EXPECT_EQ(server.fs_resolve("a/../b.md"), temp.path() / "vault" / "b.md");
  EXPECT_EQ(server.fs_resolve((temp.path() / "vault" / "b.md").string()),
            temp.path() / "vault" / "b.md");
  // One way out by dots and one by an absolute path; both must end in the same error.
  for (const std::string& refused :
       std::vector<std::string>{"../outside.md", (temp.path() / "outside.md").string()}) {
    const auto resolved = server.fs_resolve(refused);
    // ASSERT, because error() may only be read when there is no value.
    ASSERT_FALSE(resolved) << refused;
    EXPECT_EQ(resolved.error().message, "path escapes the workspace");
    EXPECT_EQ(resolved.error().code, -32602);
  }
  // The same vault path through a whole request, to show that the guard lets a file inside through
  // to the read.
  EXPECT_EQ(answer_text(server, "fs/readFile", R"({"path":"b.md"})"), R"({"content":"b"})");
}

TEST(PathGuardTest, EverySpellingOfTheVaultRootIsRefusedByDeleteAndNothingIsDeleted) {
  tavolen::testing::TempDir temp;
  auto server = bare_server();
  const auto vault = temp.path() / "vault";
  server.with_vault_root(vault);
  put_file(vault / "notes" / "a.md", "a");
  // A link inside the vault that leads back to its root.
  std::filesystem::create_directory_symlink(vault, vault / "notes" / "home");
  // Relative and absolute spellings, with and without a trailing slash or dot, each leading to the
  // vault itself. A check that compared only the text of the path would miss most of them.
  for (const std::string& root : std::vector<std::string>{
           ".", "./", "notes/..", "notes/../", "notes/../.", "notes/./..", vault.string(),
           vault.string() + "/", (vault / "notes/..").string()}) {
    // The refusal must not depend on `permanent`, so each spelling is tried with both values.
    for (const char* permanent : {"true", "false"}) {
      const std::string params = R"({"path":")" + root + R"(","permanent":)" + permanent + "}";
      EXPECT_EQ(answer_text(server, "fs/delete", params), "-32602 cannot delete the vault root")
          << params;
    }
  }
  // The closing `/.` goes through the link to the folder it points at, which is the root; without
  // it the path would name the link itself.
  EXPECT_EQ(answer_text(server, "fs/delete", R"({"path":"notes/home/.","permanent":true})"),
            "-32602 cannot delete the vault root");
  // After 19 refused deletes, nine spellings twice and the link once, the file and the link must
  // both still be there.
  EXPECT_TRUE(std::filesystem::exists(vault / "notes" / "a.md"));
  EXPECT_TRUE(std::filesystem::is_symlink(vault / "notes" / "home"));
  // A folder inside the vault is still deleted.
  EXPECT_EQ(answer_text(server, "fs/delete", R"({"path":"notes/","permanent":true})"), "null");
  // The folder held the link back to the root, so the vault still standing afterwards shows that
  // the delete did not follow it.
  EXPECT_FALSE(std::filesystem::exists(vault / "notes"));
  EXPECT_TRUE(std::filesystem::is_directory(vault));
}

}  // namespace
}  // namespace tavolen::core::server
