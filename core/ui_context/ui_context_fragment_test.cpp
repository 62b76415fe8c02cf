/*
 * Pins the exact text that body() renders from a JSON snapshot and two maps naming who owns and
 * who created each surface. The constants hold the fixed prose, and each test builds its expected
 * string by placing rows between them, so a change in wording, spacing or order fails a
 * comparison. The order expected is lead, editors, browser tabs, terminals, ownership note, group
 * note, closing advice, with parts left out when they have nothing to say.
 */
#include "core/ui_context/ui_context_fragment.h"

#include <gtest/gtest.h>

namespace tavolen::core::ui_context {
namespace {

using nlohmann::json;

const std::string kLead = "The user's workspace right now:\n";
// Like the other two tails, it starts with a line break and a two-space indent because it follows
// straight after the last row, which has no newline of its own. It ends without one too, so the
// next section must bring its own break.
const std::string kEditorsTail =
    "\n  When the user says \"this note\"/\"the open file\"/\"the editor\", or asks to write/edit "
    "without naming a file, edit the ACTIVE note IN PLACE (fs_write/apply_patch to that exact "
    "path) — do not create a new file.";
const std::string kTabsTail =
    "\n  The browser_* tools act on the ACTIVE tab. To act on a different open tab, call "
    "`browser_activate_tab` with its id first, then browser_snapshot/click/type.";
const std::string kTerminalsTail =
    "\n  Call `terminal_read` (with a terminal id) to read everything shown there — the full "
    "scrollback the user sees, including what they typed and any program's output (e.g. a Claude "
    "Code session). Commands you run with shell_run also appear there.";
// Expected once, after the last section, when rows carry owner notes; it is absent when the owners
// map is empty.
const std::string kOwnership =
    "Ownership: a tab/terminal marked \"owned by …\" has that actor as its single WRITER. You may "
    "READ any surface as context; writing one another actor owns (e.g. \"controlled by you (the "
    "user)\") will request control, which the user must approve before your write proceeds.";
// Expected only when some row shows an "in ... workspace" note, not merely because the groups map
// has entries.
const std::string kGroups =
    "Workspace groups: a surface marked \"in …'s workspace\" was created in another actor's "
    "per-agent group — it stays isolated to that workspace by default even if you currently own "
    "it. Don't move a surface between groups unless asked.";
// Closes each text rendered in these tests, whichever sections come before it.
const std::string kCombine =
    "You can combine these surfaces in one task — e.g. read a browser tab with browser_read and "
    "write the result into the open note with fs_write, or run a command in the terminal and "
    "summarize it in the note. Any NEW note or document you create should be written in the "
    "current scope root: the project root when the active editor is inside a project, otherwise "
    "the global vault root.";

// Builds a fresh fragment for each call. The maps default to empty, so a test that is not about
// notes passes only a snapshot.
std::optional<std::string> body(const json& snapshot,
                                std::map<std::string, std::string> owners = {},
                                std::map<std::string, std::string> groups = {}) {
  return UiContextFragment(std::move(owners), std::move(groups), snapshot).body();
}

// With no surface to list, the result must be no body at all rather than the lead line alone.
TEST(UiContextFragment, NothingToShow) {
  EXPECT_EQ(body(json::object()), std::nullopt);
  // The goal being edited is not a listed surface, so it does not bring a body into being.
  EXPECT_EQ(body(json{{"taskGoalEditing", {{"path", "g.md"}}}}), std::nullopt);
  // Malformed input is skipped without an error: 7 is not an object, the active editor has no
  // path, and the terminals value is not an array. No row is left, hence no body.
  EXPECT_EQ(
      body(json{{"editors", json::array({7, {{"active", true}}})}, {"terminals", "not a list"}}),
      std::nullopt);
}

// The input names terminals first, yet the text lists editors, tabs, then terminals: section order
// is fixed and does not follow the report.
TEST(UiContextFragment, SectionsWithoutNotes) {
  const json snapshot = json::parse(R"({
    "terminals": [{"id": 3, "name": "build"}, {"id": 4, "name": "", "active": true}],
    "editors": [{"path": "notes/a.md", "active": true}, {"path": "b.md"}],
    "browserTabs": [{"id": 1, "url": "https://a.example", "title": "A", "active": true},
                    {"id": 2, "url": "https://b.example", "title": ""},
                    {"id": 5, "url": 9, "title": "T"}]
  })");
  // Empty and mistyped fields shape the rows. Tab 2 has an empty title, so its row is the URL
  // without a dash; tab 5 has the number 9 as its URL, which reads as empty text and leaves "T — "
  // with a trailing space; terminal 4 has an empty name and shows no quotes.
  const std::string expected =
      kLead + "- Open markdown files in the editor:\n    `notes/a.md` (active)\n    `b.md`" +
      kEditorsTail + "\n- Open browser tabs:\n    [tab 1] (active) A — https://a.example\n" +
      "    [tab 2] https://b.example\n    [tab 5] T — " + kTabsTail +
      "\n- Open terminals:\n    [terminal 3] \"build\"\n    [terminal 4] (active)" +
      kTerminalsTail + "\n" + kCombine;
  EXPECT_EQ(body(snapshot), expected);
}

TEST(UiContextFragment, OwnerAndWorkspaceNotes) {
  const json snapshot = json::parse(R"({
    "terminals": [{"id": 1, "name": "t"}, {"id": 2, "name": "u"}],
    "browserTabs": [{"id": 8, "url": "https://x.example", "title": ""}]
  })");
  const std::map<std::string, std::string> owners = {
      {"terminal/1", "actor:user"}, {"terminal/2", "agent:root"}, {"browser.tab/8", "agent:5"}};
  // Only terminal 2 has an owner that differs from the actor in its group id (agent:root against
  // actor:user), so it alone gets a workspace note. Terminal 1 and tab 8 were created in their
  // owner's own group, where the note would add nothing.
  const std::map<std::string, std::string> groups = {{"terminal/1", "actor:user/terminal"},
                                                     {"terminal/2", "actor:user/terminal"},
                                                     {"browser.tab/8", "agent:5/browser"}};
  const std::string expected =
      kLead + "- Open browser tabs:\n    [tab 8] https://x.example — owned by agent:5" + kTabsTail +
      "\n- Open terminals:\n    [terminal 1] \"t\" — controlled by you (the user)\n" +
      "    [terminal 2] \"u\" — owned by agent:root (in the user's workspace)" + kTerminalsTail +
      "\n" + kOwnership + "\n" + kGroups + "\n" + kCombine;
  EXPECT_EQ(body(snapshot, owners, groups), expected);

  // A group note alone, for a surface nobody owns in another agent's group.
  const std::string only_group =
      kLead + "- Open terminals:\n    [terminal 1] \"t\" (in agent:9's workspace)\n" +
      "    [terminal 2] \"u\"" + kTerminalsTail + "\n" + kGroups + "\n" + kCombine;
  // With no owners, terminal 1 still gets its group note, while terminal 2, found in neither map,
  // stays a bare row. The ownership paragraph drops out and the groups paragraph remains.
  EXPECT_EQ(
      body(json{{"terminals", snapshot.at("terminals")}}, {}, {{"terminal/1", "agent:9/terminal"}}),
      only_group);
}

}  // namespace
}  // namespace tavolen::core::ui_context
