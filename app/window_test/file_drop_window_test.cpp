// Files dragged from the desktop onto the real window (XDND from a small GTK
// drag source, the pointer moved with XTest): they reach the new-space page
// as paths, a drop on a document still reaches the editor's own HTML drop
// handler, and a file dropped where nothing takes it leaves the interface in
// place.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/window_test/app_window.h"
#include "app/window_test/drag_source_process.h"
#include "app/window_test/x_screen.h"
#include "app/window_test/xtest_input.h"
#include "testing/whole_file.h"

namespace tavolen::app {

namespace {

constexpr std::uint32_t kSourceColour = 0x13ab57;
constexpr std::uint32_t kTargetColour = 0xd4137a;

class FileDropWindowTest : public AppWindowTest {
 protected:
  // A key is configured so that the key prompt never covers the page;
  // nothing is sent to the provider.
  static void SetUpTestSuite() {
    start_app({{"ANTHROPIC_API_KEY", "sk-ant-file-drop-window-test"},
               {"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"}});
  }
  static void TearDownTestSuite() { stop_app(); }

  void SetUp() override {
    files_ = std::make_unique<TempDir>();
    // The page's file-drop events, in order, as the page's own listeners get them.
    run("window.__drops = []; window.__TAVOLEN__.listen('tavolen://file-drop',"
        " (e) => window.__drops.push(e.payload)); return null;");
  }
  void TearDown() override { files_.reset(); }

  // Where `selector`'s first element is on the screen: the element is given
  // a colour of its own until it shows there.
  static std::optional<testing::ScreenRect> on_screen(const std::string& selector) {
    run("const e = document.querySelector(" + quoted(selector) +
        "); e.dataset.testBackground = e.style.background;"
        " e.style.background = '#d4137a'; return null;");
    std::optional<testing::ScreenRect> found;
    eventually(
        [&] { return (found = testing::find_colour_on_screen(kTargetColour, 6)).has_value(); });
    run("const e = document.querySelector(" + quoted(selector) +
        "); e.style.background = e.dataset.testBackground; return null;");
    return found;
  }

  // Drags `files` from a file manager's window and drops them at the
  // middle of `selector`'s element, as a user would.
  static void drop_files_on(const std::string& selector, const std::vector<fs::path>& files) {
    const auto target = on_screen(selector);
    if (!target) FAIL() << selector << " is not on the screen";
    testing::DragSourceProcess source(TAVOLEN_DRAG_SOURCE_PATH, kSourceColour, 1450, 880, files);
    ASSERT_TRUE(source.started());
    ASSERT_TRUE(source.wait_for("ready"));
    std::optional<testing::ScreenRect> from;
    ASSERT_TRUE(eventually(
        [&] { return (from = testing::find_colour_on_screen(kSourceColour, 6)).has_value(); }));
    if (!from) FAIL() << "the drag source's window went from the screen";
    const int x = from->x + from->width / 2;
    const int y = from->y + from->height / 2;
    testing::xtest_press(x, y);
    testing::xtest_move(x + 16, y);
    ASSERT_TRUE(source.wait_for("begin")) << "the drag did not start";
    // The page learns where the drag is from the moves over the window, as
    // from a user's hand: move until its own drag events are over the element.
    run("window.__overTarget = null; document.addEventListener('dragover',"
        " (e) => { window.__overTarget = e.target; }, true); return null;");
    const int target_x = target->x + target->width / 2;
    const int target_y = target->y + target->height / 2;
    testing::xtest_move(target_x, target_y);
    ASSERT_TRUE(source.wait_for("accepted")) << "the window did not take the drag";
    int nudge = 0;
    const bool over = eventually([&] {
      testing::xtest_move(target_x + (++nudge % 2), target_y);
      return run("const over = window.__overTarget; return over !== null &&"
                 " document.querySelector(" +
                 quoted(selector) + ").contains(over)") == true;
    });
    ASSERT_TRUE(over) << "the page's drag never reached " << selector;
    testing::xtest_release();
    ASSERT_TRUE(source.wait_for("end")) << "the drag did not end";
  }

  static json drop_events() { return run("return window.__drops;"); }

  // The drop event: its paths, and a point that lies over `selector`'s
  // element in the page.
  static void expect_drop_on(const json& event, const std::vector<fs::path>& paths,
                             const std::string& selector) {
    json expected_paths = json::array();
    for (const fs::path& path : paths) expected_paths.push_back(path.native());
    EXPECT_EQ(event.value("type", ""), "drop") << event.dump();
    EXPECT_EQ(event.value("paths", json()), expected_paths) << event.dump();
    ASSERT_TRUE(event.contains("x") && event.contains("y")) << event.dump();
    EXPECT_EQ(run("const hit = document.elementFromPoint(" + event["x"].dump() + ", " +
                  event["y"].dump() + "); return hit !== null && document.querySelector(" +
                  quoted(selector) + ").contains(hit)"),
              true)
        << event.dump();
  }
  static json last_drop_event() {
    const json events = drop_events();
    return events.is_array() && !events.empty() ? events.back() : json();
  }

  fs::path make_file(const std::string& name, const std::string& content) {
    const fs::path path = files_->path() / name;
    fs::create_directories(path.parent_path());
    testing::write_file(path, content);
    return path;
  }

  static void open_new_space_page() {
    auto launcher = session_->find_element(".vq-launcher");
    ASSERT_TRUE(launcher.has_value()) << launcher.error();
    ASSERT_TRUE(session_->click(*launcher).has_value());
    const std::string search = "input[aria-label='Command palette search']";
    for (const std::string& keys : {std::string("New space…"), std::string(kEnter)}) {
      auto field = session_->find_element(search);
      ASSERT_TRUE(field.has_value()) << field.error();
      ASSERT_TRUE(session_->send_keys(*field, keys).has_value());
      if (keys != kEnter) {
        ASSERT_TRUE(
            session_
                ->wait_for("const s = document.querySelector('.vq-palette__item.is-selected');"
                           "return s && s.textContent === 'New space…'")
                .has_value());
      }
    }
    wait_for_element(".vq-newspace__drop");
  }

  std::unique_ptr<TempDir> files_;
};

TEST_F(FileDropWindowTest, FilesDroppedOnTheNewSpacePageArriveAsPathsAndAreCopiedIn) {
  const fs::path report = make_file("report é.txt", "quarterly\n");
  const fs::path photo = make_file("photos/beach.jpg", "not really a picture");
  open_new_space_page();

  drop_files_on(".vq-newspace__drop", {report, photo.parent_path()});
  const auto listed = session_->wait_for(
      "return [...document.querySelectorAll('.vq-newspace__files li')].map((e) => e.textContent)"
      ".join('|').includes('photos')");
  ASSERT_TRUE(listed.has_value()) << drop_events().dump();
  const json events = drop_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["type"], "enter") << events.dump();
  expect_drop_on(events.back(), {report, photo.parent_path()}, ".vq-newspace__drop");
  for (const json& event : events) EXPECT_NE(event["type"], "leave") << events.dump();

  // The paths are real: creating the space copies them into its Library.
  auto field = session_->find_element("input[placeholder='Social Media']");
  ASSERT_TRUE(field.has_value()) << field.error();
  ASSERT_TRUE(session_->send_keys(*field, std::string("Dropped") + kEnter).has_value());
  std::string library;
  ASSERT_TRUE(eventually([&] {
    const json spaces = core("spaces/list");
    for (const json& space : spaces["items"]) {
      if (space.value("name", "") == "Dropped")
        library = space.value("path", std::string()) + "/library";
    }
    return !library.empty() && fs::exists(fs::path(library) / "photos" / "beach.jpg") &&
           fs::exists(fs::path(library) / report.filename());
  })) << library;
  EXPECT_EQ(testing::read_file(fs::path(library) / report.filename()), "quarterly\n");
}

TEST_F(FileDropWindowTest, ADropOnADocumentStillReachesTheEditorAsAnHtmlDrop) {
  ASSERT_EQ(core("spaces/create", {{"name", "Pictures"}})["slug"], "pictures");
  fs::path space;
  const json spaces = core("spaces/list");
  for (const json& item : spaces["items"])
    if (item["slug"] == "pictures") space = item["path"].get<std::string>();
  ASSERT_FALSE(space.empty());
  const fs::path doc = space / "library" / "trip.md";
  fs::create_directories(doc.parent_path());
  testing::write_file(doc, "# Trip\n\nThe view:\n");
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  run("window.__drops = []; window.__TAVOLEN__.listen('tavolen://file-drop',"
      " (e) => window.__drops.push(e.payload)); return null;");
  click(".vq-home__space[data-slug=pictures]");
  click(".vq-space-card [data-path=\"" + doc.string() + "\"]");
  const std::string editor = ".vq-surface:not([hidden]) .vq-editor-page";
  wait_for_element(editor);

  // The editor's own drop handler sees the drop as an HTML drag-and-drop
  // event on its page, carrying the dragged file's address (which WebKit
  // keeps from the page's scripts).
  run("window.__editorDrops = []; document.querySelector(" + quoted(editor) +
      ").addEventListener('drop', (e) => window.__editorDrops.push("
      " e.dataTransfer.types.includes('text/uri-list'))); return null;");
  const fs::path image = make_file("sunset.png", "a picture");
  drop_files_on(editor, {image});
  const auto reached = session_->wait_for("return window.__editorDrops.length === 1");
  ASSERT_TRUE(reached.has_value()) << reached.error();
  EXPECT_EQ(run("return window.__editorDrops[0]"), true);
  EXPECT_EQ(run("return location.href;"), kEntry);
  expect_drop_on(last_drop_event(), {image}, editor);
}

TEST_F(FileDropWindowTest, AFileDroppedWhereNothingTakesItLeavesTheInterfaceInPlace) {
  const fs::path note = make_file("stray.txt", "stray\n");
  drop_files_on(".vq-titlebar", {note});
  EXPECT_EQ(run("return location.href;"), kEntry);
  EXPECT_EQ(run("return document.querySelector('.tavolenx') !== null"), true);
  expect_drop_on(last_drop_event(), {note}, ".vq-titlebar");
}

// Only the interface may be the window's page: a web link dropped where
// nothing takes it, and a script's change of the page's location, leave it in
// place and answering. The drop is over once the source hears it was taken,
// and the driver's address waits for a load under way to end.
TEST_F(FileDropWindowTest, ALinkDroppedOrALocationChangeLeavesTheInterfaceInPlace) {
  // Nothing listens there: a page that took the window's place would be
  // WebKit's page saying so.
  const std::string elsewhere = "http://127.0.0.1:9/elsewhere";
  const std::vector<std::pair<std::string, std::function<void()>>> ways = {
      {"a dropped link", [&] { drop_files_on(".vq-titlebar", {fs::path(elsewhere)}); }},
      {"a scripted location change",
       [&] { run("location.href = " + quoted(elsewhere) + "; return null;"); }},
  };
  for (const auto& [how, navigate] : ways) {
    SCOPED_TRACE(how);
    ASSERT_NO_FATAL_FAILURE(navigate());
    const auto address = session_->current_url();
    ASSERT_TRUE(address.has_value()) << address.error();
    EXPECT_EQ(*address, kEntry);
    EXPECT_EQ(run("return location.href;"), kEntry);
    EXPECT_EQ(run("return document.querySelector('.tavolenx') !== null"), true);
    // The bridge still answers the page.
    EXPECT_TRUE(core("spaces/list").contains("items"));
  }
}

// A 4 by 4 PNG of one colour.
const std::string kSmallPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00"
    "\x00\x00\x04\x08\x02\x00\x00\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78"
    "\x9c\x63\xb8\x22\x5c\x05\x47\x0c\xc4\x71\x00\x43\x92\x16\x11\x90\x11\xa0\x56\x00\x00"
    "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

TEST_F(FileDropWindowTest, AnImageDroppedOnADocumentLandsInItAtTheDropPoint) {
  ASSERT_EQ(core("spaces/create", {{"name", "Photos"}})["slug"], "photos");
  fs::path space;
  const json spaces = core("spaces/list");
  for (const json& item : spaces["items"])
    if (item["slug"] == "photos") space = item["path"].get<std::string>();
  ASSERT_FALSE(space.empty());
  const fs::path doc = space / "library" / "trip.md";
  fs::create_directories(doc.parent_path());
  testing::write_file(doc, "# Trip\n\nThe view:\n");
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  // Home lists only the spaces used lately; the sidebar lists them all.
  click(".vq-space-button[data-slug=photos]");
  click(".vq-space-card [data-path=\"" + doc.string() + "\"]");
  const std::string paragraph =
      ".vq-surface:not([hidden]) .vq-editor-page .vq-block[data-type=paragraph]";
  wait_for_element(paragraph);

  // With the picture comes a file that is no image: the shell refuses it
  // and the picture alone lands, where it was dropped.
  const fs::path image = make_file("Sunset View.png", kSmallPng);
  const fs::path note = make_file("notes.png", "not a picture\n");
  drop_files_on(paragraph, {note, image});
  const fs::path assets = doc.parent_path() / "assets";
  std::string saved;
  std::string name;
  const bool landed = eventually([&] {
    saved = testing::read_file(doc);
    if (!fs::is_directory(assets)) return false;
    for (const auto& entry : fs::directory_iterator(assets)) name = entry.path().filename();
    return saved.find("![](assets/") != std::string::npos;
  });
  ASSERT_TRUE(landed) << saved;
  EXPECT_EQ(saved, "# Trip\n\nThe view:![](assets/" + name + ")");
  EXPECT_TRUE(name.starts_with("sunset-view-") && name.ends_with(".png")) << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(assets), fs::directory_iterator()), 1);
  EXPECT_EQ(testing::read_file(assets / name), kSmallPng);
  // The page shows it through the asset protocol, decoded.
  ASSERT_TRUE(session_
                  ->wait_for("const img = document.querySelector(" + quoted(paragraph + " img") +
                             "); return img !== null && img.complete && img.naturalWidth === 4")
                  .has_value());
  EXPECT_EQ(run("return location.href;"), kEntry);
}

}  // namespace
}  // namespace tavolen::app
