/*
 * Registers the three file tools on a dispatcher and calls them through the handlers it gives
 * back, to show that they follow the shared workspace when its state is replaced after
 * registration.
 */
#include "core/file_tools/file_tool_handlers.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::file_tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The error text of a result, or a marker that cannot equal one.
std::string error_text(const tools::ToolResult& result) {
  return result ? "<ok: " + result->dump() + ">" : result.error();
}

TEST(FileToolHandlersTest, RegisteredHandlersWorkOnTheSharedWorkspace) {
  tavolen::testing::TempDir scratch;
  // Links in the temporary folder's own path are resolved first, so paths built from `root` are
  // already canonical.
  const fs::path root = fs::canonical(scratch.path());
  fs::create_directories(root / "first");
  fs::create_directories(root / "second");
  auto db = storage::Db::open(root / "tavolen.db");
  ASSERT_TRUE(db) << db.error().to_string();
  tools::ToolDispatcher dispatcher(*db, safety::PermissionProfile::builtins({}).front());
  auto shared = std::make_shared<workspace::SharedWorkspace>(
      workspace::WorkspaceState::global(root / "first"));
  register_file_tools(dispatcher, shared);

  const tools::ToolHandler* read = dispatcher.handler("fs_read");
  const tools::ToolHandler* write = dispatcher.handler("fs_write");
  const tools::ToolHandler* patch = dispatcher.handler("apply_patch");
  // The pointers are dereferenced from here on, so a missing handler has to end the test.
  ASSERT_TRUE(read && write && patch);
  EXPECT_EQ(read->effect(), tools::ToolEffect::Read);
  EXPECT_EQ(write->effect(), tools::ToolEffect::Write);
  EXPECT_EQ(patch->effect(), tools::ToolEffect::Write);
  EXPECT_FALSE(read->cacheable() || write->cacheable() || patch->cacheable());

  ASSERT_TRUE(write->call(json{{"path", "a.txt"}, {"content", "one\n"}}));
  EXPECT_EQ(tavolen::testing::read_file(root / "first" / "a.txt"), "one\n");

  // A new global state reaches the handlers already registered.
  shared->replace(workspace::WorkspaceState::global(root / "second"));
  ASSERT_TRUE(
      patch->call(json{{"patch", "*** Begin Patch\n*** Add File: a.txt\n+two\n*** End Patch"}}));
  // The same relative name now lands in `second`, though `first` holds an a.txt of its own.
  EXPECT_EQ(tavolen::testing::read_file(root / "second" / "a.txt"), "two\n");
  EXPECT_EQ(read->call(json{{"path", "a.txt"}}), json({{"content", "two\n"}}));
  // The file in `first` still exists, so the refusal comes from the path check against the new
  // root and not from a missing file.
  EXPECT_EQ(error_text(read->call_egress(json{{"path", (root / "first" / "a.txt").string()}}, {})),
            "path escapes the workspace");
}

}  // namespace
}  // namespace tavolen::core::file_tools
