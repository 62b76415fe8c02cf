// "fs/move" and the layout directories: nothing is moved into a ".tavolen"
// directory from elsewhere, and no such directory is moved, but a file of
// one may be renamed where it lies.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <string>

#include "core/files/file_methods.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::files {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;

// Each test starts with its own vault holding one project, with a layout directory, a tracker file
// and an ordinary note. The destructor of temp_ ends the folder's use, so tests share no files.
class FileMoveTest : public ::testing::Test {
 protected:
  FileMoveTest() {
    fs::create_directories(project() / ".tavolen" / "tasks");
    tavolen::testing::write_file(tracker(), "| Task |\n");
    tavolen::testing::write_file(project() / "notes.md", "notes\n");
    deps_.guard.vault_root = vault();
  }

  fs::path vault() const { return temp_.path() / "vault"; }
  fs::path project() const { return vault() / "spaces" / "work" / "projects" / "launch"; }
  fs::path tracker() const { return project() / ".tavolen" / "progress_tracker.md"; }

  // Gives one string for both outcomes: a move that succeeds answers a null value, written as
  // "null", and a refused one gives its error message.
  std::string move(const fs::path& from, const fs::path& to) {
    server::MethodTable methods;
    // The table receives a copy of deps_, so one test can call this repeatedly.
    bind_file_methods(methods, deps_);
    boost::asio::io_context context;
    const Value params{{"from", from.string()}, {"to", to.string()}};
    // Spawning only queues the call; run() carries it to its end on this thread. Waiting on the
    // future before run() would block forever.
    auto future =
        boost::asio::co_spawn(context, methods.call("fs/move", params), boost::asio::use_future);
    context.run();
    const auto result = future.get();
    if (result) return jsonrpc::write_json(*result);
    return result.error().message;
  }

  tavolen::testing::TempDir temp_;
  FileDeps deps_;
};

TEST_F(FileMoveTest, AFileOfALayoutDirectoryIsRenamedWhereItLies) {
  const fs::path aside = tracker().string() + ".migrated";
  EXPECT_EQ(move(tracker(), aside), "null");
  EXPECT_TRUE(fs::exists(aside));
  EXPECT_FALSE(fs::exists(tracker()));
}

TEST_F(FileMoveTest, NothingElseGoesIntoOrOutOfALayoutDirectoryAsAWhole) {
  const fs::path layout = project() / ".tavolen";
  // The tracker stays inside the layout directory but changes parent; "tasks" keeps its parent but
  // isn't a regular file, so neither counts as renamed in place. The last row's destination lies
  // outside, so only the check on its source can refuse it.
  const struct {
    fs::path from;
    fs::path to;
  } refused[] = {
      {project() / "notes.md", layout / "notes.md"},
      {tracker(), layout / "tasks" / "progress_tracker.md"},
      {layout / "tasks", layout / "done"},
      {layout, project() / "layout"},
  };
  for (const auto& c : refused) {
    // Both layout refusals contain this phrase, while "destination already exists" doesn't.
    EXPECT_NE(move(c.from, c.to).find(".tavolen layout directories"), std::string::npos)
        << c.from << " -> " << c.to;
    EXPECT_TRUE(fs::exists(c.from)) << c.from;
    EXPECT_FALSE(fs::exists(c.to)) << c.to;
  }
}

}  // namespace
}  // namespace tavolen::core::files
