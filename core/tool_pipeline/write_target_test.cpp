/*
 * Checks which paths, panes and browser groups tool calls resolve to, and how spawn arguments are
 * reviewed and rebuilt. The write target tests are tables that start from a tool name and go
 * through builtin_routing, so a change in the catalogue's routes can fail them as well as a change
 * in the functions under test. The spawn tests call their functions directly with JSON values.
 */
#include "core/tool_pipeline/write_target.h"

#include <gtest/gtest.h>

#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tool_pipeline/spawn_review.h"

namespace tavolen::core::tool_pipeline {
namespace {

using nlohmann::json;
using resources::ResourceKind;
using tool_catalogue::builtin_routing;

// The pane command the catalogue gives a tool, or none for a tool of
// another route.
std::optional<tools::PaneCommand> pane_command_of(std::string_view tool) {
  // The command is returned as a copy because the routing that holds it is local to this call.
  const tools::ToolRouting routing = builtin_routing(tool);
  if (const auto* command = std::get_if<tools::PaneCommand>(&routing.work)) return *command;
  return std::nullopt;
}

TEST(WritePaths, OnlyFsWriteAndApplyPatchWritePaths) {
  const std::string patch =
      "*** Begin Patch\n*** Add File: a.md\n+x\n*** Delete File: b.md\n*** Update File: c.md\n"
      "@@\n-old\n+new\n*** End Patch";
  struct Case {
    const char* tool;
    json args;
    std::vector<std::string> paths;
  };
  // The fs_write rows after the first cover a "path" that is a number and arguments that are an
  // array. The patch has an add, a delete and an update section, and its paths must come back in
  // that order. The shell_run row touches a.md yet expects no path, since shell commands are not
  // searched for files.
  const std::vector<Case> cases = {
      {"fs_write", {{"path", "notes/a.md"}, {"content", "x"}}, {"notes/a.md"}},
      {"fs_write", {{"path", 3}}, {}},
      {"fs_write", json::array({"a.md"}), {}},
      {"apply_patch", {{"patch", patch}}, {"a.md", "b.md", "c.md"}},
      {"apply_patch", {{"patch", "not a patch"}}, {}},
      {"apply_patch", {{"path", "a.md"}}, {}},
      {"fs_read", {{"path", "a.md"}}, {}},
      {"shell_run", {{"command", {"touch", "a.md"}}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_paths(builtin_routing(c.tool), c.args), c.paths)
        << c.tool << " " << c.args.dump();
  }
}

TEST(PaneTarget, NamesTheTerminalOrTheActiveTab) {
  struct Case {
    const char* tool;
    json args;
    ActiveResources active;
    std::string resource;
    std::string label;
    ResourceKind kind;
  };
  // Ids -1 and 1.5 are not usable, so the active terminal 2 takes over. The string "7" is refused
  // too, and with nothing active the target falls to id 0 and the label without a number. The last
  // row passes id 9 to a browser command and still expects the active tab, 4.
  const std::vector<Case> cases = {
      {"terminal_type",
       {{"id", 7}},
       {std::nullopt, 2},
       "terminal/7",
       "terminal 7",
       ResourceKind::Terminal},
      {"terminal_key",
       {{"id", -1}},
       {std::nullopt, 2},
       "terminal/2",
       "terminal 2",
       ResourceKind::Terminal},
      {"terminal_type",
       {{"id", 1.5}},
       {std::nullopt, 2},
       "terminal/2",
       "terminal 2",
       ResourceKind::Terminal},
      {"terminal_type", {{"id", "7"}}, {}, "terminal/0", "the terminal", ResourceKind::Terminal},
      {"browser_click", json::object(), {}, "browser.tab/0", "the browser", ResourceKind::Browser},
      {"browser_type",
       {{"id", 9}},
       {4, 2},
       "browser.tab/4",
       "browser tab 4",
       ResourceKind::Browser},
  };
  for (const auto& c : cases) {
    const auto command = pane_command_of(c.tool);
    // FAIL returns from the test, so an empty command is never dereferenced below; the remaining
    // rows are then not run.
    if (!command) FAIL() << c.tool;
    const auto target = pane_target(*command, c.args, c.active);
    EXPECT_EQ(target.resource.str(), c.resource) << c.tool << " " << c.args.dump();
    EXPECT_EQ(target.label, c.label) << c.tool << " " << c.args.dump();
    EXPECT_EQ(target.kind, c.kind) << c.tool;
  }
}

TEST(PaneCommandGroup, ChatRootsShareTheRootsGroup) {
  struct Case {
    const char* tool;
    const char* caller;
    std::optional<std::string> group;
  };
  // The thread agent:root:thread-9 must land in the same group as agent:root, while a helper gets
  // a group under its own id. The bare prefix "browser_" must not be given a group just because it
  // begins like a browser tool.
  const std::vector<Case> cases = {
      {"browser_click", "agent:root", "agent:root/browser"},
      {"browser_click", "agent:root:thread-9", "agent:root/browser"},
      {"browser_navigate", "agent:helper-1", "agent:helper-1/browser"},
      {"browser_", "agent:root", std::nullopt},
      {"terminal_type", "agent:root", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto command = pane_command_of(c.tool);
    // A tool without a pane command counts as having no group here, where the PaneTarget test
    // treats it as a failure.
    const auto group =
        command ? pane_command_group(*command, protocol::AgentId(c.caller)) : std::nullopt;
    EXPECT_EQ(group, c.group) << c.tool << " " << c.caller;
  }
}

TEST(SpawnReview, TheBooleanDecidesAloneThenVisibilityOrMode) {
  // An explicit false beats a hidden visibility, but "yes" is not a boolean, so that row is
  // decided by its background mode. Mixed and upper case values must match as well. The array
  // holds the same words as a valid member, yet is no object and asks for no review.
  const std::vector<std::pair<json, bool>> cases = {
      {{{"review_before_run", false}, {"visibility", "hidden"}}, false},
      {{{"review_before_run", true}}, true},
      {{{"mode", "Background"}}, true},
      {{{"visibility", "HIDDEN"}}, true},
      {{{"visibility", "shown"}, {"mode", "foreground"}}, false},
      {{{"review_before_run", "yes"}, {"mode", "background"}}, true},
      {json::array({"mode", "background"}), false},
  };
  for (const auto& [args, wanted] : cases) EXPECT_EQ(spawn_wants_review(args), wanted) << args;
  EXPECT_TRUE(spawn_decision_is_skip({{"decision", "SKIP"}}));
  EXPECT_FALSE(spawn_decision_is_skip({{"decision", "run"}}));
  EXPECT_FALSE(spawn_decision_is_skip(json("skip")));
}

TEST(SpawnArgsFromCard, GathersGoalsAndDeliverableAndDropsReviewMembers) {
  // The task and deliverable carry outer spaces that must be trimmed. Of the four goals, the empty
  // string and the number 4 must vanish, leaving two bullets.
  const json card = {{"task", "  Compare the offers "},
                     {"goals", {" price table ", "", 4, "a recommendation"}},
                     {"review_artifact", "  offers.md  "},
                     {"review_before_run", true},
                     {"decision", "run"},
                     {"_tavolen_todo_path", "/x"},
                     {"flavor", "analyst"}};
  const json args = spawn_args_from_card(card);
  // The object is const, so [] cannot insert a missing key: nlohmann requires the key to exist,
  // and its absence is an assertion failure rather than a null.
  EXPECT_EQ(args["task"],
            "Compare the offers\n\nGoals (what must be true when you're done):\n- price table\n- "
            "a recommendation\n\nDeliverable to produce for the user's review: offers.md\n\n"
            "Execution constraint: do this work directly in this helper agent. Do not call "
            "spawn_agent or delegate to additional sub-agents.");
  EXPECT_EQ(args["flavor"], "analyst");
  EXPECT_FALSE(args.contains("decision"));
  EXPECT_FALSE(args.contains("review_before_run"));
  EXPECT_FALSE(args.contains("_tavolen_todo_path"));
  // A card that is not an object passes through unchanged, while an empty object still gets the
  // execution constraint, after an empty task and a blank line.
  EXPECT_EQ(spawn_args_from_card(json("as is")), json("as is"));
  EXPECT_EQ(spawn_args_from_card(json::object())["task"],
            "\n\nExecution constraint: do this work directly in this helper agent. Do not call "
            "spawn_agent or delegate to additional sub-agents.");
}

}  // namespace
}  // namespace tavolen::core::tool_pipeline
