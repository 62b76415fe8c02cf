// A project's Todo in the real window: an old tracker table converted into
// task files, a task added and completed on disk, a hand-written quoted value
// kept through an edit, and a hand-off refused by the core rolled back, then
// one the core accepts linked to its agent.

#include <chrono>
#include <functional>
#include <thread>

#include "app/window_test/fake_provider_app.h"
#include "testing/fake_provider_server.h"
#include "testing/whole_file.h"

namespace tavolen::app {

using namespace std::chrono_literals;
namespace {

class TrackerWindowTest : public FakeProviderAppTest {
 protected:
  // The agents a hand-off starts ask this loopback server, which answers
  // nothing it was not given; the key keeps the API-key prompt away.
  static void SetUpTestSuite() { start_app_with_provider("sk-ant-tracker-window-test"); }
  static void TearDownTestSuite() { stop_app_and_provider(); }

  // Clicks the enabled button inside `scope` whose own text is `text`.
  static void click_button(const std::string& scope, const std::string& text) {
    const auto clicked =
        session_->wait_for("const b = [...document.querySelectorAll(" + quoted(scope + " button") +
                           ")].find((e) => e.textContent === " + quoted(text) +
                           "); if (!b || b.disabled) return false; b.click(); return true;");
    ASSERT_TRUE(clicked.has_value()) << scope << " " << text << ": " << clicked.error();
  }

  static void wait_for_text(const std::string& selector, const std::string& text) {
    const auto found = session_->wait_for("return document.querySelector(" + quoted(selector) +
                                          ")?.textContent.includes(" + quoted(text) + ") === true");
    ASSERT_TRUE(found.has_value())
        << selector << " " << text << ": " << found.error() << "; shown: "
        << run("return document.querySelector(" + quoted(selector) + ")?.textContent ?? null;")
               .dump();
  }

  // Types into the element, then presses Enter. No pointer click first: the
  // form's field takes the focus by itself, and a click that lands beside it
  // while the table is still laying out would close the form. Sending keys
  // gives the element the focus as a keyboard user's Tab would.
  static void type_and_enter(const std::string& selector, const std::string& keys) {
    wait_for_element(selector);
    const auto element = session_->find_element(selector);
    ASSERT_TRUE(element.has_value()) << element.error();
    const auto typed = session_->send_keys(*element, keys);
    ASSERT_TRUE(typed.has_value()) << selector << ": " << typed.error();
    const auto in = session_->wait_for("return document.querySelector(" + quoted(selector) +
                                       ")?.value === " + quoted(keys));
    ASSERT_TRUE(in.has_value()) << in.error();
    ASSERT_TRUE(session_->send_keys(*element, "\xEE\x80\x87").has_value());  // U+E007, Enter
  }

  static std::string text_of(const fs::path& path) {
    return fs::exists(path) ? testing::read_file(path) : std::string();
  }

  static bool file_holds(const fs::path& path, const std::string& text) {
    return eventually([&] { return text_of(path).find(text) != std::string::npos; });
  }

  static std::string row(const fs::path& path) {
    return ".vq-task-row[data-path=\"" + path.string() + "\"]";
  }
};

TEST_F(TrackerWindowTest, TasksAreAddedChangedConvertedAndHandedOffOnDisk) {
  ASSERT_EQ(core("spaces/create", {{"name", "Work"}})["slug"], "work");
  const json spaces = core("spaces/list", json::object());
  ASSERT_EQ(spaces["items"].size(), 1u) << spaces.dump();
  const fs::path space = spaces["items"][0]["path"].get<std::string>();
  ASSERT_EQ(core("projects/create", {{"space", "work"}, {"name", "Launch"}})["slug"], "launch");
  const fs::path project = space / "projects" / "launch";
  const fs::path tasks = project / ".tavolen" / "tasks";
  const fs::path legacy = project / ".tavolen" / "progress_tracker.md";
  testing::write_file(legacy,
                      "# Tracker\n\n| Task | Status | Assignee |\n|---|---|---|\n"
                      "| Collect **sources** | In Progress | user |\n| Outline | todo | |\n");
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());

  // The sidebar's Todo opens the tracker, which converts the old table once.
  ASSERT_NO_FATAL_FAILURE(click(".vq-home__space[data-slug=work]"));
  ASSERT_NO_FATAL_FAILURE(click(".vq-project[data-project=launch] .vq-project__row"));
  ASSERT_NO_FATAL_FAILURE(click_button(".vq-project[data-project=launch]", "Todo"));
  ASSERT_NO_FATAL_FAILURE(
      wait_for_text(".vq-tracker", "Converted legacy tracker rows into structured task files."));
  EXPECT_TRUE(eventually([&] { return fs::exists(legacy.string() + ".migrated"); }));
  EXPECT_FALSE(fs::exists(legacy));
  const std::string sources = text_of(tasks / "collect-sources.md");
  EXPECT_NE(sources.find("\ntitle: \"Collect sources\"\nworkstream: \"Getting started\"\n"
                         "status: in_progress\nassignee: user\n"),
            std::string::npos)
      << sources;
  EXPECT_TRUE(fs::exists(tasks / "outline.md"));

  // A task added in the window is a file with the written frontmatter.
  ASSERT_NO_FATAL_FAILURE(click_button(".vq-tracker__head", "Add task"));
  ASSERT_NO_FATAL_FAILURE(type_and_enter("[aria-label='Task name']", "Draft the brief"));
  const fs::path brief = tasks / "draft-the-brief.md";
  ASSERT_TRUE(file_holds(brief, "agent_managed: true")) << text_of(brief);
  const std::string added = text_of(brief);
  EXPECT_TRUE(
      added.starts_with("---\ntype: project_task\ntitle: \"Draft the brief\"\n"
                        "workstream: \"General\"\nstatus: not_started\nassignee: user\n"
                        "created: "))
      << added;
  EXPECT_NE(added.find("\norder: 3\nagent_managed: true\n---\n\n## Goals\n"), std::string::npos)
      << added;

  // Its status changed from the actions menu reaches the file.
  ASSERT_NO_FATAL_FAILURE(click("[aria-label='Actions for Draft the brief']"));
  ASSERT_NO_FATAL_FAILURE(click_button(".vq-task-menu", "Mark complete"));
  EXPECT_TRUE(file_holds(brief, "\nstatus: done\nassignee: user\n")) << text_of(brief);
  ASSERT_NO_FATAL_FAILURE(wait_for_element(row(brief) + " [aria-label='Status: Done']"));

  // A file written by hand shows up, and a value that YAML would read as a
  // map stays quoted when the window writes the file again.
  const fs::path legal = tasks / "legal-review.md";
  testing::write_file(legal,
                      "---\ntype: project_task\ntitle: \"Legal review\"\nstatus: not_started\n"
                      "note: \"waiting: legal\"\norder: 9\n---\n\n## Goals\n\n- [ ] Ask legal\n");
  ASSERT_NO_FATAL_FAILURE(click("[aria-label='Actions for Legal review']"));
  ASSERT_NO_FATAL_FAILURE(click_button(".vq-task-menu", "Mark complete"));
  EXPECT_TRUE(file_holds(legal, "\nstatus: done\n")) << text_of(legal);
  EXPECT_NE(text_of(legal).find("\nnote: \"waiting: legal\"\n"), std::string::npos)
      << text_of(legal);

  // Handing off while the core refuses agents: the error shows and the task
  // keeps its status and assignee, with no agent id.
  const fs::path outline = tasks / "outline.md";
  core("config/set", {{"key", "flags.inapp_orchestrate"}, {"value", false}});
  // The table reloads after the hand-written file's change; a click that
  // reached a row it had just replaced is given again (a refused hand-off
  // changes nothing, so a second one is harmless).
  const std::string refusal = "Could not assign Outline to Tavolen: ";
  auto clicked_at = std::chrono::steady_clock::time_point();
  EXPECT_TRUE(eventually([&] {
    if (run("return document.querySelector('.vq-task-table__error')?.textContent.includes(" +
            quoted(refusal) + ") === true;") == true)
      return true;
    if (std::chrono::steady_clock::now() - clicked_at > std::chrono::seconds(1)) {
      click_button(row(outline), "Plan with Tavolen");
      clicked_at = std::chrono::steady_clock::now();
    }
    return false;
  }));
  ASSERT_NO_FATAL_FAILURE(wait_for_text(".vq-task-table__error", refusal));
  const std::string refused = text_of(outline);
  EXPECT_NE(refused.find("\nstatus: not_started\nassignee: unassigned\n"), std::string::npos)
      << refused;
  EXPECT_EQ(refused.find("tavolen_"), std::string::npos) << refused;

  // Allowed again, the hand-off links the planner the core started.
  core("config/set", {{"key", "flags.inapp_orchestrate"}, {"value", true}});
  ASSERT_NO_FATAL_FAILURE(click_button(row(outline), "Plan with Tavolen"));
  ASSERT_TRUE(file_holds(outline, "\ntavolen_agent_id: ")) << text_of(outline);
  const std::string handed = text_of(outline);
  EXPECT_NE(handed.find("\nstatus: in_progress\nassignee: tavolen\n"), std::string::npos) << handed;
  EXPECT_NE(handed.find("\ntavolen_mode: plan\ntavolen_phase: planning\ntavolen_agent_id: "),
            std::string::npos)
      << handed;
  EXPECT_NE(handed.find("- action: Assigned this task to Tavolen to design the plan"),
            std::string::npos)
      << handed;

  ASSERT_NO_FATAL_FAILURE(keep_screen_picture("tavolen-app-tracker.png"));
}

}  // namespace
}  // namespace tavolen::app
