// The path guard of the file methods without spaces: only the vault is
// reachable, and its root is never deleted.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/files/file_methods.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::files {
namespace {

// Writes the file, making its missing folders first.
void put_file(const std::filesystem::path& path, std::string_view text) {
  // A folder that already exists is no error for create_directories, so several files can be put
  // into one vault in turn.
  std::filesystem::create_directories(path.parent_path());
  tavolen::testing::write_file(path, text);
}

using jsonrpc::Value;

// The file methods of a core whose only root is `vault`.
struct GuardedVault {
  // The null spaces manager makes resolve() skip the listing, so its list of roots holds the vault
  // alone.
  explicit GuardedVault(std::filesystem::path vault) : guard{std::move(vault), nullptr} {
    // Ownership gets neither an interface context nor a registry, so no file counts as the active
    // editor's and no owner is recorded.
    bind_file_methods(methods, {.guard = guard,
                                .ownership = {.guard = guard},
                                .desktop_opener = nullptr,
                                .preview_renderer = {}});
  }
  PathGuard guard;
  server::MethodTable methods;
};

// Flattens either outcome into one string to compare: a result becomes its JSON text, an error its
// code, a space and its message, as in "-32602 cannot delete the vault root".
std::string answer_text(const GuardedVault& server, std::string method, const std::string& params) {
  boost::asio::io_context context;
  auto future =
      boost::asio::co_spawn(context, server.methods.call(std::move(method), Value::parse(params)),
                            boost::asio::use_future);
  // Nothing else drives the context, so get() before run() would wait forever.
  context.run();
  const auto result = future.get();
  if (result) return jsonrpc::write_json(*result);
  return std::to_string(result.error().code) + " " + result.error().message;
}

TEST(PathGuardTest, WithoutSpacesOnlyTheVaultIsReachable) {
  tavolen::testing::TempDir temp;
  const GuardedVault server(temp.path() / "vault");
  put_file(temp.path() / "vault" / "b.md", "b");
  put_file(temp.path() / "outside.md", "o");
  // The folder "a" is never made: ".." cancels it in the text of the path, without a look at the
  // disk.
  EXPECT_EQ(server.guard.resolve("a/../b.md"), temp.path() / "vault" / "b.md");
  EXPECT_EQ(server.guard.resolve((temp.path() / "vault" / "b.md").string()),
            temp.path() / "vault" / "b.md");
  // The outside file exists, so the refusal is about where it lies and not about a missing file.
  for (const std::string& refused :
       std::vector<std::string>{"../outside.md", (temp.path() / "outside.md").string()}) {
    const auto resolved = server.guard.resolve(refused);
    ASSERT_FALSE(resolved) << refused;
    EXPECT_EQ(resolved.error().message, "path escapes the workspace");
    EXPECT_EQ(resolved.error().code, -32602);
  }
  EXPECT_EQ(answer_text(server, "fs/readFile", R"({"path":"b.md"})"), R"({"content":"b"})");
}

TEST(PathGuardTest, EverySpellingOfTheVaultRootIsRefusedByDeleteAndNothingIsDeleted) {
  tavolen::testing::TempDir temp;
  const auto vault = temp.path() / "vault";
  const GuardedVault server(vault);
  put_file(vault / "notes" / "a.md", "a");
  // A link inside the vault that leads back to its root.
  std::filesystem::create_directory_symlink(vault, vault / "notes" / "home");
  // Each of these nine spellings comes down to the vault itself once "." and ".." and a trailing
  // slash are taken out.
  for (const std::string& root : std::vector<std::string>{
           ".", "./", "notes/..", "notes/../", "notes/../.", "notes/./..", vault.string(),
           vault.string() + "/", (vault / "notes/..").string()}) {
    for (const char* permanent : {"true", "false"}) {
      const std::string params = R"({"path":")" + root + R"(","permanent":)" + permanent + "}";
      EXPECT_EQ(answer_text(server, "fs/delete", params), "-32602 cannot delete the vault root")
          << params;
    }
  }
  // By its text this path stays below the root, at notes/home. Only following the link shows that
  // it is the vault, so comparing normalised text would not be enough to refuse it.
  EXPECT_EQ(answer_text(server, "fs/delete", R"({"path":"notes/home/.","permanent":true})"),
            "-32602 cannot delete the vault root");
  EXPECT_TRUE(std::filesystem::exists(vault / "notes" / "a.md"));
  EXPECT_TRUE(std::filesystem::is_symlink(vault / "notes" / "home"));
  // A folder inside the vault is still deleted.
  EXPECT_EQ(answer_text(server, "fs/delete", R"({"path":"notes/","permanent":true})"), "null");
  // The deleted folder held the link to the vault, so the delete must remove the link itself and
  // not go through it to its target.
  EXPECT_FALSE(std::filesystem::exists(vault / "notes"));
  EXPECT_TRUE(std::filesystem::is_directory(vault));
}

}  // namespace
}  // namespace tavolen::core::files
