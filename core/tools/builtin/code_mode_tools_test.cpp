/*
 * Runs both tools against a real store whose wait limits are a few milliseconds, so a wait on an
 * unfinished cell ends quickly. Cells are started through the tool or the store directly and
 * settled with `store_.report`, in place of the interface. The tools hold copies of `store_`, and
 * the tests rely on those copies reaching the same cells.
 */
#include "core/tools/builtin/code_mode_tools.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::core::tools {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class CodeModeToolsTest : public ::testing::Test {
 protected:
  // Takes the awaitable path and runs it to its end on the test's thread. A missing awaitable is
  // recorded as a failure and answered with an error, so the empty optional is never dereferenced.
  ToolResult waited(const WaitCell& tool, const json& args) {
    auto awaiting = tool.call_awaiting(args);
    if (!awaiting) {
      ADD_FAILURE() << "the wait was not awaitable";
      return std::unexpected("not awaited");
    }
    return runtime_.block_on(std::move(*awaiting));
  }

  // Short enough that the defaults end at once in these tests.
  code_mode::CodeModeStore store_{code_mode::WaitLimits{1ms, 3ms}};
  runtime::Runtime runtime_{1};
  tavolen::testing::TempDir temp_;
};

TEST_F(CodeModeToolsTest, ExecMarksTheCellRunningWithoutEchoingTheCode) {
  const ExecCell exec(store_);
  EXPECT_EQ(exec.effect(), ToolEffect::Write);
  EXPECT_EQ(exec.call(json{{"cell_id", "c"}, {"code", "api.paint(s)"}}),
            ToolResult(json{{"cell_id", "c"}, {"status", "running"}}));
  const auto cell = store_.get("c");
  EXPECT_EQ(cell ? cell->code : "(no cell)", "api.paint(s)");
  // Empty strings are valid values; only absent ones or those of another type are refused, as the
  // table below shows.
  EXPECT_EQ(exec.call(json{{"cell_id", ""}, {"code", ""}}),
            ToolResult(json{{"cell_id", ""}, {"status", "running"}}));
  const struct {
    json args;
    const char* error;
  } refused[] = {
      {json{{"cell_id", 7}, {"code", "x"}}, "missing `cell_id`"},
      {json{{"code", "x"}}, "missing `cell_id`"},
      {json::array({"c", "x"}), "missing `cell_id`"},
      {json{{"cell_id", "c"}}, "missing `code`"},
      {json{{"cell_id", "c"}, {"code", nullptr}}, "missing `code`"},
  };
  for (const auto& c : refused) EXPECT_EQ(exec.call(c.args), ToolResult(std::unexpected(c.error)));
}

TEST_F(CodeModeToolsTest, WaitAnswersTheSettledCell) {
  const WaitCell wait(store_);
  EXPECT_EQ(wait.effect(), ToolEffect::Read);
  EXPECT_EQ(waited(wait, json{{"cell_id", "c"}}), ToolResult(std::unexpected("no such cell: c")));
  EXPECT_EQ(waited(wait, json{{"cell_id", 3}}), ToolResult(std::unexpected("missing `cell_id`")));
  store_.exec("c", "code");
  const tavolen::code_mode::Scene scene{{{tavolen::code_mode::SceneOp::Rect{0, 0, 10, 10, "red"}}}};
  // Settles the cell before anyone waits, so the awaited path and the plain `call` must both give
  // the finished answer.
  store_.report("c", scene);
  const json done = {
      {"cell_id", "c"}, {"status", "done"}, {"scene", scene.serialize()}, {"error", nullptr}};
  EXPECT_EQ(waited(wait, json{{"cell_id", "c"}}), ToolResult(done));
  EXPECT_EQ(wait.call(json{{"cell_id", "c"}}), ToolResult(done));
}

TEST_F(CodeModeToolsTest, AnyTimeOutButANonNegativeIntegerMeansTheDefault) {
  const WaitCell wait(store_);
  store_.exec("c", "");
  const json running = {
      {"cell_id", "c"}, {"status", "running"}, {"scene", nullptr}, {"error", nullptr}};
  // Nothing reports on the cell, so each wait can only run out and answer "running". 0 and 2 are
  // taken as asked; the fraction, the negative number, the string and null fall back to the
  // default.
  for (const json& timeout :
       {json(0), json(2), json(5000.5), json(-1), json("100"), json(nullptr)}) {
    EXPECT_EQ(waited(wait, json{{"cell_id", "c"}, {"timeout_ms", timeout}}), ToolResult(running))
        << timeout.dump();
  }
}

TEST_F(CodeModeToolsTest, RegistersExecThenWait) {
  // The dispatcher needs a database, so one is opened in the temporary directory.
  auto db = storage::Db::open(temp_.path() / "tavolen.db");
  ASSERT_TRUE(db.has_value());
  ToolDispatcher dispatcher(*db, safety::PermissionProfile{});
  register_code_mode_tools(dispatcher, store_);
  // Asserted rather than expected, because the handlers are dereferenced below.
  ASSERT_NE(dispatcher.handler("exec"), nullptr);
  ASSERT_NE(dispatcher.handler("wait"), nullptr);
  EXPECT_EQ(dispatcher.handler("exec")->effect(), ToolEffect::Write);
  // Only the presence of an awaitable matters here, so it makes no difference that cell "c" was
  // never started. `ExecCell` does not override `call_awaiting` and must offer none.
  EXPECT_TRUE(dispatcher.handler("wait")->call_awaiting(json{{"cell_id", "c"}}).has_value());
  EXPECT_FALSE(dispatcher.handler("exec")->call_awaiting(json::object()).has_value());
}

}  // namespace
}  // namespace tavolen::core::tools
