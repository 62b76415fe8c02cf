// The spaces sidebar and its file trees in the real window, on a vault with
// one space: every action the user takes shows on disk, and what is deleted
// lands in the test home's Trash.

#include <chrono>
#include <functional>
#include <thread>

#include "app/window_test/app_window.h"
#include "testing/whole_file.h"

namespace tavolen::app {

using namespace std::chrono_literals;
namespace {

class PlacesWindowTest : public AppWindowTest {
 protected:
  // With a key configured, the API-key prompt never covers the page: it
  // would come up once the key status is answered, at any step, take the
  // focus from an inline name field (which then closes) and intercept the
  // clicks that follow. Nothing is ever sent to the provider here.
  static void SetUpTestSuite() {
    start_app({{"ANTHROPIC_API_KEY", "sk-ant-places-window-test"},
               {"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"}});
  }
  static void TearDownTestSuite() { stop_app(); }

  // Types into the element as a person would (over any selected text), then
  // presses Enter once the text is in.
  static void type_into(const std::string& selector, const std::string& text,
                        bool click_first = true) {
    wait_for_element(selector);
    auto input = session_->find_element(selector);
    ASSERT_TRUE(input.has_value()) << input.error();
    // A click first, as a person would: the window and the field take the
    // focus before the keys come.
    if (click_first) {
      const auto clicked = session_->click(*input);
      ASSERT_TRUE(clicked.has_value()) << selector << ": " << clicked.error();
    }
    const auto typed = session_->send_keys(*input, text);
    ASSERT_TRUE(typed.has_value()) << typed.error();
    const auto in = session_->wait_for("return document.querySelector(" + quoted(selector) +
                                       ")?.value.startsWith(" + quoted(text) + ")");
    ASSERT_TRUE(in.has_value()) << in.error();
    const auto entered = session_->send_keys(*input, "\xEE\x80\x87");  // U+E007, Enter
    ASSERT_TRUE(entered.has_value()) << entered.error();
  }

  static std::string row(const fs::path& path) { return "[data-path=\"" + path.string() + "\"]"; }
};

TEST_F(PlacesWindowTest, TheSidebarsActionsShowOnDisk) {
  const json created = core("spaces/create", {{"name", "Work"}});
  ASSERT_EQ(created["slug"], "work") << created.dump();
  const json listed = core("spaces/list", json::object());
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  const fs::path space = listed["items"][0]["path"].get<std::string>();
  const fs::path library = space / "library";
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());

  ASSERT_NO_FATAL_FAILURE(click(".vq-home__space[data-slug=work]"));
  ASSERT_NO_FATAL_FAILURE(wait_for_element(".vq-space-card[data-slug=work]"));

  // A new project gets its folder.
  ASSERT_NO_FATAL_FAILURE(click("[aria-label='New project']"));
  ASSERT_NO_FATAL_FAILURE(wait_for_element("input[placeholder='project name']"));
  ASSERT_NO_FATAL_FAILURE(type_into("input[placeholder='project name']", "Launch"));
  ASSERT_NO_FATAL_FAILURE(wait_for_element(".vq-project[data-project=launch]"));
  EXPECT_TRUE(fs::is_directory(space / "projects" / "launch"));

  // A Library file and folder.
  ASSERT_NO_FATAL_FAILURE(click("[aria-label='Add to library']"));
  ASSERT_NO_FATAL_FAILURE(click_menu_item("New file"));
  ASSERT_NO_FATAL_FAILURE(type_into("input[placeholder='file name (.md)']", "draft"));
  EXPECT_TRUE(eventually([&] { return fs::exists(library / "draft.md"); }));
  ASSERT_NO_FATAL_FAILURE(click("[aria-label='Add to library']"));
  ASSERT_NO_FATAL_FAILURE(click_menu_item("New folder"));
  ASSERT_NO_FATAL_FAILURE(type_into("input[placeholder='folder name']", "papers"));
  EXPECT_TRUE(eventually([&] { return fs::is_directory(library / "papers"); }));
  ASSERT_NO_FATAL_FAILURE(wait_for_element(row(library / "papers")));

  // A file written on disk shows in the open tree without a click.
  testing::write_file(library / "from-disk.md", "written outside the app\n");
  ASSERT_NO_FATAL_FAILURE(wait_for_element(row(library / "from-disk.md")));

  // A slash typed into a file's name is kept as the fraction slash.
  const fs::path today = library / "notes\u2044today.md";
  ASSERT_TRUE(session_
                  ->execute("document.querySelector(arguments[0]).dispatchEvent("
                            "new MouseEvent('dblclick', { bubbles: true }));",
                            json::array({row(library / "draft.md")}))
                  .has_value());
  // Typed over the selected name (without its extension).
  ASSERT_NO_FATAL_FAILURE(type_into(row(library / "draft.md") + " input", "notes/today", false));
  EXPECT_TRUE(eventually([&] { return fs::exists(today); }));
  EXPECT_FALSE(fs::exists(library / "draft.md"));
  ASSERT_NO_FATAL_FAILURE(wait_for_element(row(today)));

  // Dragged into the folder.
  const auto dragged = session_->execute(
      "const [from, to] = [...arguments].map((s) => document.querySelector(s));"
      "const data = new DataTransfer();"
      "const fire = (target, type) => target.dispatchEvent(new DragEvent(type, "
      "  { bubbles: true, cancelable: true, dataTransfer: data }));"
      "fire(from, 'dragstart'); fire(to, 'dragenter'); fire(to, 'dragover');"
      "fire(to, 'drop'); fire(from, 'dragend');",
      json::array({row(today), row(library / "papers")}));
  ASSERT_TRUE(dragged.has_value()) << dragged.error();
  const fs::path moved = library / "papers" / "notes\u2044today.md";
  EXPECT_TRUE(eventually([&] { return fs::exists(moved); }));
  EXPECT_FALSE(fs::exists(today));

  // Deleted in two steps, into the Trash.
  ASSERT_NO_FATAL_FAILURE(click(row(library / "papers")));
  ASSERT_NO_FATAL_FAILURE(wait_for_element(row(moved)));
  ASSERT_TRUE(
      session_->execute("document.querySelector(arguments[0]).focus();", json::array({row(moved)}))
          .has_value());
  ASSERT_NO_FATAL_FAILURE(click(row(moved) + " [aria-label='Delete notes/today.md']"));
  ASSERT_NO_FATAL_FAILURE(click(row(moved) + " .vq-tree-confirm"));
  const fs::path trash = home_->path() / ".local/share/Trash/files";
  EXPECT_TRUE(eventually([&] { return fs::exists(trash / "notes\u2044today.md"); }));
  EXPECT_FALSE(fs::exists(moved));

  // Archiving the project keeps the chosen file in the Library.
  testing::write_file(space / "projects" / "launch" / "brief.md", "the brief\n");
  testing::write_file(space / "projects" / "launch" / "scratch.md", "scratch\n");
  ASSERT_NO_FATAL_FAILURE(
      click(".vq-project[data-project=launch] [aria-label='Actions for Launch']"));
  ASSERT_NO_FATAL_FAILURE(click_menu_item("Archive"));
  ASSERT_NO_FATAL_FAILURE(click("[aria-label='Keep brief.md']"));
  const auto keep = session_->wait_for(
      "const b = [...document.querySelectorAll('[role=dialog] button')]"
      "  .find((e) => e.textContent === 'Keep & Archive');"
      "if (!b || b.disabled) return false; b.click(); return true;");
  ASSERT_TRUE(keep.has_value()) << keep.error();
  ASSERT_NO_FATAL_FAILURE(wait_for_element(".vq-archived__row[data-project=launch]"));
  EXPECT_TRUE(eventually([&] { return fs::exists(library / "brief.md"); }));
  // The core notes where a promoted file came from above its text.
  const std::string brief = testing::read_file(library / "brief.md");
  EXPECT_TRUE(brief.ends_with("\nthe brief\n")) << brief;
  EXPECT_NE(brief.find("promoted_from: work/projects/launch"), std::string::npos) << brief;

  const auto png = session_->screenshot_png();
  ASSERT_TRUE(png.has_value()) << png.error();
  fs::create_directories(TAVOLEN_ARTIFACT_DIR);
  testing::write_file(fs::path(TAVOLEN_ARTIFACT_DIR) / "tavolen-app-places.png", *png);

  // The space goes to the Trash once the user confirms.
  ASSERT_NO_FATAL_FAILURE(click("[title='Space actions']"));
  ASSERT_NO_FATAL_FAILURE(click_menu_item("Delete space"));
  const auto confirmed = session_->wait_for(
      "const b = [...document.querySelectorAll('[role=dialog] button')]"
      "  .find((e) => e.textContent === 'Delete space');"
      "if (!b) return false; b.click(); return true;");
  ASSERT_TRUE(confirmed.has_value()) << confirmed.error();
  EXPECT_TRUE(eventually([&] { return !fs::exists(space); }));
  EXPECT_TRUE(eventually([&] { return fs::exists(trash / space.filename()); }));
  EXPECT_TRUE(eventually([&] { return core("spaces/list", json::object())["items"].empty(); }));
}

}  // namespace
}  // namespace tavolen::app
