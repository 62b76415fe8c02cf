/*
 * Sends refused requests and then one good one to a manager over a temporary folder holding a
 * single workflow. The refusals cover arguments without a string slug, an unknown workflow and
 * slugs that are not one path component. The order matters, because the check that refusals wrote
 * nothing has to come before the accepted request.
 */
#include "core/tools/builtin/run_workflow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(RunWorkflowTest, RecordsTheRequestAndAnswersQueued) {
  tavolen::testing::TempDir temp;
  const fs::path dir = temp.path() / "workflows";
  fs::create_directories(dir / "digest");
  tavolen::testing::write_file(dir / "digest" / "workflow.md", "---\nname: Digest\n---\nSum up.\n");
  const auto manager = std::make_shared<workflows::WorkflowsManager>(dir);
  const RunWorkflow tool(manager);
  EXPECT_EQ(tool.effect(), ToolEffect::Write);
  EXPECT_EQ(tool.cacheable(), std::nullopt);

  const struct {
    json args;
    ToolResult result;
  } cases[] = {
      {json::object(), std::unexpected("missing `slug`")},
      {json{{"slug", 5}}, std::unexpected("missing `slug`")},
      {json{{"slug", nullptr}}, std::unexpected("missing `slug`")},
      {json("digest"), std::unexpected("missing `slug`")},
      {json::array({"digest"}), std::unexpected("missing `slug`")},
      {json{{"slug", "nope"}}, std::unexpected("not found: workflow `nope`")},
      {json{{"slug", "../digest"}},
       std::unexpected("invalid params: workflow slug is not a single path component: ../digest")},
      {json{{"slug", ".."}},
       std::unexpected("invalid params: workflow slug is not a single path component: ..")},
      {json{{"slug", ""}},
       std::unexpected("invalid params: workflow slug is not a single path component: ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool.call(c.args), c.result) << c.args.dump();
  }
  // The one real workflow must still have no state file, and asking for "nope" must not have
  // created its folder.
  EXPECT_FALSE(fs::exists(dir / "digest" / "state.json"));
  EXPECT_FALSE(fs::exists(dir / "nope"));

  // An unknown extra key is ignored and does not appear in the answer.
  EXPECT_EQ(tool.call(json{{"slug", "digest"}, {"extra", true}}),
            ToolResult(json{{"slug", "digest"}, {"status", "queued"}}));
  // A failed read is folded into an empty value, so the one check below covers both an error and a
  // missing workflow.
  const auto state = manager->get("digest").value_or(std::nullopt);
  if (!state) FAIL() << "the workflow was not stored";
  // Just the last field is set: the request is recorded, and the three optional fields stay empty.
  EXPECT_EQ(state->state,
            (workflows::WorkflowState{std::nullopt, std::nullopt, std::nullopt, true}));
}

}  // namespace
}  // namespace tavolen::core::tools
