// The work area in the real window: files opened from the tree and split
// side by side, typing that lands on disk, a file rewritten on disk while it
// is open, a new file named from its draft,
// each space's own tabs, and a terminal whose shell answers and which the
// user takes over from a running turn and hands back.

#include <chrono>
#include <functional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/window_test/fake_provider_app.h"
#include "testing/fake_provider_server.h"
#include "testing/whole_file.h"

namespace tavolen::app {

using namespace std::chrono_literals;
namespace {

using testing::ScriptedResponse;

class WorkAreaWindowTest : public FakeProviderAppTest {
 protected:
  static void SetUpTestSuite() {
    start_app_with_provider("sk-ant-work-area-test", {{"SHELL", "/bin/sh"}});
  }
  static void TearDownTestSuite() { stop_app_and_provider(); }

  // Keys sent to the element as a person would type them, after a click.
  static void type_keys(const std::string& selector, const std::string& keys) {
    wait_for_element(selector);
    auto element = session_->find_element(selector);
    ASSERT_TRUE(element.has_value()) << element.error();
    ASSERT_TRUE(session_->click(*element).has_value()) << selector;
    const auto typed = session_->send_keys(*element, keys);
    ASSERT_TRUE(typed.has_value()) << typed.error();
  }

  static bool file_holds(const fs::path& path, const std::string& text) {
    return eventually([&] {
      return fs::exists(path) && testing::read_file(path).find(text) != std::string::npos;
    });
  }

  // The keys of the open tabs, sorted (split panes are not kept per space).
  // Opens a space from the sidebar. A click that a re-render of the sidebar
  // swallowed (it reached a replaced element) is given again, at most once a
  // second, until the core lists the space as active.
  static void switch_space(const std::string& slug) {
    const std::string item = ".vq-sidebar [data-slug=" + slug + "]";
    auto clicked_at = std::chrono::steady_clock::time_point();
    EXPECT_TRUE(eventually([&] {
      const json spaces = core("spaces/list", json::object());
      for (const json& space : spaces["items"]) {
        if (space["slug"] == slug && space["active"] == true) return true;
      }
      if (std::chrono::steady_clock::now() - clicked_at > std::chrono::seconds(1)) {
        run("document.querySelector(" + quoted(item) + ")?.click(); return null;");
        clicked_at = std::chrono::steady_clock::now();
      }
      return false;
    })) << slug
        << " never became active";
  }

  static json tab_keys() {
    return run(
        "return [...document.querySelectorAll('.vq-tab')].map((e) => e.dataset.key).sort();");
  }

  // The last call of `method` the page made, once the core answered it.
  static std::optional<json> last_answered(const std::string& method) {
    std::optional<json> found;
    eventually([&] {
      found.reset();
      for (const json& call : page_calls())
        if (call.value("method", "") == method && call["state"] != "pending") found = call;
      return found.has_value();
    });
    return found;
  }

  static std::string row(const fs::path& path) {
    return ".vq-space-card [data-path=\"" + path.string() + "\"]";
  }
  static std::string tab(const std::string& key) { return ".vq-tab[data-key=\"" + key + "\"]"; }
};

TEST_F(WorkAreaWindowTest, FilesSplitTypedDraftsAndSpacesShowOnDisk) {
  ASSERT_EQ(core("spaces/create", {{"name", "Work"}})["slug"], "work");
  ASSERT_EQ(core("spaces/create", {{"name", "Garden"}})["slug"], "garden");
  fs::path work;
  fs::path garden;
  const json spaces = core("spaces/list", json::object());
  for (const json& space : spaces["items"]) {
    (space["slug"] == "work" ? work : garden) = space["path"].get<std::string>();
  }
  ASSERT_FALSE(work.empty());
  ASSERT_FALSE(garden.empty());
  const fs::path notes = work / "library" / "notes.md";
  const fs::path table = work / "library" / "table.csv";
  const fs::path seeds = garden / "library" / "seeds.md";
  fs::create_directories(notes.parent_path());
  fs::create_directories(seeds.parent_path());
  testing::write_file(notes, "# Notes\n\nFirst line.\n");
  testing::write_file(table, "name,count\napples,3\n");
  testing::write_file(seeds, "# Seeds\n");
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());

  click(".vq-home__space[data-slug=work]");
  click(row(notes));
  wait_for_element(".vq-surface:not([hidden]) .vq-editor-page");
  click(row(table));
  wait_for_element(".vq-surface:not([hidden]) .vq-table-preview");
  click(".vq-worktabs__split");
  wait_for_element(".vq-split__pane[data-pane=pane-1] .vq-table-preview");
  wait_for_element(".vq-split__pane[data-pane=pane-0] .vq-editor-page");

  // Typed into the Markdown file, the text reaches the disk.
  type_keys(".vq-split__pane[data-pane=pane-0] .vq-editor-page", " Typed in the window");
  EXPECT_TRUE(file_holds(notes, "Typed in the window")) << testing::read_file(notes);

  // A draft gets its body, then its name; the file holds both.
  click(".vq-worktabs__new");
  click_menu_item("New file");
  wait_for_element(".vq-draft-tab");
  type_keys("[data-surface^='draft-file:'] .vq-editor-page", "Draft body");
  type_keys(".vq-draft-tab", "plan\xEE\x80\x87");  // U+E007, Enter
  const fs::path plan = work / "library" / "plan.md";
  EXPECT_TRUE(file_holds(plan, "Draft body")) << (fs::exists(plan) ? testing::read_file(plan) : "");
  wait_for_element(tab("editor:" + plan.string()));

  // Each space keeps its own tabs (its files, not the draft, which is never
  // kept and leaves once its file is open).
  const json work_tabs = json::array(
      {"editor:" + notes.string(), "editor:" + plan.string(), "editor:" + table.string()});
  EXPECT_TRUE(eventually([&] { return tab_keys() == work_tabs; })) << tab_keys().dump();
  switch_space("garden");
  click(row(seeds));
  wait_for_element(tab("editor:" + seeds.string()));
  const json garden_tabs = json::array({"editor:" + seeds.string()});
  EXPECT_TRUE(eventually([&] { return tab_keys() == garden_tabs; })) << tab_keys().dump();
  switch_space("work");
  EXPECT_TRUE(eventually([&] { return tab_keys() == work_tabs; })) << tab_keys().dump();
  switch_space("garden");
  EXPECT_TRUE(eventually([&] { return tab_keys() == garden_tabs; })) << tab_keys().dump();

  ASSERT_NO_FATAL_FAILURE(keep_screen_picture("tavolen-app-workarea.png"));
}

TEST_F(WorkAreaWindowTest, ARewriteOnDiskReloadsTheViewOrMeetsUnsavedEditsWithTheBanner) {
  ASSERT_EQ(core("spaces/create", {{"name", "Desk"}})["slug"], "desk");
  fs::path desk;
  const json spaces = core("spaces/list", json::object());
  for (const json& space : spaces["items"])
    if (space["slug"] == "desk") desk = space["path"].get<std::string>();
  ASSERT_FALSE(desk.empty());
  const fs::path doc = desk / "library" / "merge.md";
  fs::create_directories(doc.parent_path());
  testing::write_file(doc, "# Merge\n\nOriginal line.\n");
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  // Home on a fresh start, the sidebar once another space was open.
  click(".vq-home__space[data-slug=desk], .vq-sidebar [data-slug=desk]");
  click(row(doc));
  const std::string editor = ".vq-surface:not([hidden]) .vq-editor-page";
  const auto shows = [&](const std::string& text) {
    const auto found =
        session_->wait_for("const e = document.querySelector(" + quoted(editor) +
                           "); return !!e && e.textContent.includes(" + quoted(text) + ");");
    return found.has_value();
  };
  ASSERT_TRUE(shows("Original line."));

  // Without unsaved edits the new text flows in, with no banner.
  testing::write_file(doc, "# Merge\n\nRewritten by the test.\n");
  EXPECT_TRUE(shows("Rewritten by the test."));
  EXPECT_EQ(run("return document.querySelector('.vq-conflict-banner') === null;"), true);

  // Unsaved edits meet a rewrite: the banner, and "Keep mine" writes the draft.
  type_keys(editor, " Mine");
  // All of it typed before the rewrite, or the rest would be new unsaved
  // edits meeting the echo of "Keep mine".
  ASSERT_TRUE(shows("Rewritten by the test. Mine"))
      << run("return document.querySelector(" + quoted(editor) + ").innerHTML;").dump();
  testing::write_file(doc, "# Merge\n\nSecond rewrite.\n");
  wait_for_element(".vq-conflict-banner");
  click(".vq-conflict-banner .vq-button--primary");
  EXPECT_TRUE(file_holds(doc, "Mine")) << testing::read_file(doc);
  EXPECT_TRUE(eventually([] {
    return run("return document.querySelector('.vq-conflict-banner') === null;") == true;
  }));
}

// A click into a document, then a switch to another surface by the mouse,
// then keys typed: they reach neither the hidden page nor its file. WebKit
// types into the document's selection wherever the focus is, so a caret left
// in the hidden page would take them (reversed, as it cannot advance there).
TEST_F(WorkAreaWindowTest, KeysTypedAfterSwitchingAwayFromADocumentDoNotReachIt) {
  ASSERT_EQ(core("spaces/create", {{"name", "Keys"}})["slug"], "keys");
  fs::path space;
  const json spaces = core("spaces/list", json::object());
  for (const json& item : spaces["items"])
    if (item["slug"] == "keys") space = item["path"].get<std::string>();
  ASSERT_FALSE(space.empty());
  const fs::path doc = space / "library" / "keys.md";
  const fs::path other = space / "library" / "other.md";
  fs::create_directories(doc.parent_path());
  testing::write_file(doc, "# Keys\n\nFirst line.\n");
  testing::write_file(other, "# Other\n\nAnother page.\n");
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  click(".vq-home__space[data-slug=keys], .vq-sidebar [data-slug=keys]");
  click(row(other));
  wait_for_element(tab("editor:" + other.string()));
  click(row(doc));
  wait_for_element(tab("editor:" + doc.string()));

  const std::string page = "[data-surface=\"editor:" + doc.string() + "\"] .vq-editor-page";
  const std::string paragraph = page + " .vq-block[data-type=paragraph]";
  // The mouse's click on the element a script finds.
  const auto press = [&](const std::string& find) {
    const auto element = session_->wait_for(find);
    ASSERT_TRUE(element.has_value()) << find << ": " << element.error();
    ASSERT_TRUE(session_->click(*element).has_value()) << find;
  };
  const auto press_selector = [&](const std::string& selector) {
    press("return document.querySelector(" + quoted(selector) + ");");
  };
  const std::string kEnd = "\xEE\x80\x90";  // U+E010
  // Each way's own key, typed into the shown document at its end.
  const std::vector<std::tuple<std::string, std::string, std::function<void()>>> ways = {
      {"the new-tab menu's terminal", "!",
       [&] {
         press_selector(".vq-worktabs__new");
         press(
             "return [...document.querySelectorAll('.vq-menu__item')]"
             "  .find((e) => e.textContent === 'New terminal tab') ?? null;");
         wait_for_element(".vq-surface:not([hidden]) .vq-terminal .xterm-rows");
       }},
      {"another tab's chip", "?",
       [&] {
         press_selector(tab("editor:" + other.string()));
         wait_for_element("[data-surface=\"editor:" + other.string() + "\"]:not([hidden])");
       }},
  };
  for (const auto& [how, key, away] : ways) {
    SCOPED_TRACE(how);
    const std::string before = testing::read_file(doc);
    press_selector(tab("editor:" + doc.string()));
    wait_for_element(page);
    press_selector(paragraph);
    ASSERT_TRUE(session_->press_keys(kEnd).has_value());
    ASSERT_NO_FATAL_FAILURE(away());
    ASSERT_TRUE(session_->press_keys("abc").has_value());
    const json hidden = run("return document.querySelector(" + quoted(page) + ").textContent;");
    EXPECT_EQ(hidden.get<std::string>().find("cba"), std::string::npos) << hidden.dump();
    EXPECT_EQ(hidden.get<std::string>().find("abc"), std::string::npos) << hidden.dump();

    // Back on the document, a key typed into it reaches the file: by then
    // whatever the hidden page had taken would have been saved with it.
    press_selector(tab("editor:" + doc.string()));
    press_selector(paragraph);
    ASSERT_TRUE(session_->press_keys(kEnd + key).has_value());
    ASSERT_TRUE(file_holds(doc, key)) << testing::read_file(doc);
    std::string after = testing::read_file(doc);
    after.erase(after.find(key), 1);
    const auto trimmed = [](std::string text) {
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    };
    EXPECT_EQ(trimmed(after), trimmed(before)) << testing::read_file(doc);
  }
  // The terminal goes, as the suite's next test expects none.
  click(".vq-tab[data-key^='terminal:'] .vq-tab__close");
  ASSERT_TRUE(
      session_
          ->wait_for("return document.querySelector('.vq-tab[data-key^=\"terminal:\"]') === null")
          .has_value());
}

TEST_F(WorkAreaWindowTest, AShellAnswersAndTheUserTakesControlFromARunningTurn) {
  // The palette's command, from the title bar's launcher.
  click(".vq-launcher");
  wait_for_element(".vq-palette input");
  type_keys(".vq-palette input", "New terminal");
  const auto chosen = session_->wait_for(
      "const item = [...document.querySelectorAll('.vq-palette [role=option]')]"
      "  .find((e) => e.textContent.includes('New terminal'));"
      "if (!item) return false; item.click(); return true;");
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  wait_for_element(".vq-terminal .xterm-rows");

  // Typed into the emulator, answered by the shell.
  type_keys(".vq-terminal .xterm-helper-textarea", "echo \"typed-$((6*7))\"\n");
  const auto answered = session_->wait_for(
      "return document.querySelector('.vq-terminal .xterm-rows').textContent.includes('typed-42')");
  EXPECT_TRUE(answered.has_value()) << answered.error() << "\n" << page_calls().dump();

  // A turn that the model does not answer yet: the user takes the terminal.
  provider_->enqueue(ScriptedResponse::silence());
  type_keys(".composer__input", "Run the build");
  click(".composer__actions .vq-button--primary");
  click(".vq-terminal__control--take");
  const auto lock = last_answered("terminal/lock");
  if (!lock) FAIL() << page_calls().dump();
  EXPECT_EQ((*lock)["state"], "ok") << lock->dump();
  const auto cancel = last_answered("turn/cancel");
  if (!cancel) FAIL() << page_calls().dump();
  EXPECT_EQ((*cancel)["state"], "ok") << cancel->dump();

  // Held by the user, it is handed back.
  click(".vq-terminal__control:not(.vq-terminal__control--take)");
  const auto unlock = last_answered("terminal/unlock");
  if (!unlock) FAIL() << page_calls().dump();
  EXPECT_EQ((*unlock)["state"], "ok") << unlock->dump();
}

}  // namespace
}  // namespace tavolen::app
