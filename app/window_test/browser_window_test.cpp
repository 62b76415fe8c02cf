// The browser pane in the real window: the page opens a tab as the
// interface does, the tab's page (served on loopback) is painted into the
// pane's place on the screen, a click of the X server's own pointer reaches
// the page; the user's palette command opens the browser with a painted
// tab; taking the browser brings it into view; an agent's browser tools act
// on the page the user watches; and no Chromium process outlives the
// application.

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/window_test/app_window.h"
#include "app/window_test/x_screen.h"
#include "app/window_test/xtest_input.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"

namespace tavolen::app {

using namespace std::chrono_literals;
namespace {

// The tab's page: one colour, found again on the screen, which records a
// trusted click in its title and with a request to the server.
constexpr std::uint32_t kBlockColour = 0x0DB15E;
constexpr int kJpegTolerance = 24;
const char* kBlockPage = R"(<!doctype html><title>Block</title>
<style>html,body{margin:0;height:100%;background:#0db15e}</style>
<script>
addEventListener('click', (e) => {
  if (!e.isTrusted) return;
  document.title = 'clicked ' + e.clientX + ',' + e.clientY;
  fetch('/clicked?x=' + e.clientX + '&y=' + e.clientY);
});
</script>)";
// The default page, in a colour of its own.
constexpr std::uint32_t kStartColour = 0xB0306A;
const char* kStartPage = R"(<!doctype html><title>Start</title>
<style>html,body{margin:0;height:100%;background:#b0306a}</style>)";

// The pane's rectangle in the web view's CSS pixels (the view is unzoomed).
constexpr int kPaneX = 200, kPaneY = 150, kPaneWidth = 480, kPaneHeight = 320;

// The page an agent works on: a link, then a button that counts its presses.
// Its title comes last, so a tab titled "Counter" holds the whole page.
const char* kAgentPage = R"html(<!doctype html>
<a href="#top">Top</a>
<button onclick="document.getElementById('out').textContent = 'pressed ' + (++presses)">Press</button>
<p id="out">waiting</p>
<script>var presses = 0;</script>
<title>Counter</title>)html";

// A page the server holds back until the test lets it go.
const char* kSlowPage = "<!doctype html><title>Slow</title><p>At last.</p>";
std::shared_future<void> slow_page_release;

// The fixture pages; the model's requests take the queued answers.
std::optional<testing::ScriptedResponse> serve(const testing::ReceivedRequest& request) {
  if (request.target == "/start")
    return testing::ScriptedResponse::with_body(200, kStartPage, "text/html");
  if (request.target == "/block")
    return testing::ScriptedResponse::with_body(200, kBlockPage, "text/html");
  if (request.target == "/agent")
    return testing::ScriptedResponse::with_body(200, kAgentPage, "text/html");
  if (request.target == "/slow") {
    auto slow = testing::ScriptedResponse::with_body(200, kSlowPage, "text/html");
    slow.hold = [release = slow_page_release] { release.wait_for(30s); };
    return slow;
  }
  if (request.target.starts_with("/v1/messages")) return std::nullopt;
  return testing::ScriptedResponse::with_body(204, "", "text/plain");
}

// The process's state letter, parent and process group; none once gone.
struct ProcessStat {
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

std::optional<ProcessStat> process_stat(const fs::path& proc_entry) {
  std::ifstream file(proc_entry / "stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  ProcessStat stat;
  rest >> stat.state >> stat.parent >> stat.group;
  return stat;
}

// The running (not ended) processes of process group `group`.
std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = process_stat(entry.path());
    if (stat && stat->group == group && stat->state != 'Z') found.push_back(std::stoi(name));
  }
  return found;
}

// Chromium's main process: the application's child that runs Chromium (the
// helper execs it in a process group of its own).
std::optional<pid_t> chromium_child(pid_t app) {
  for (const pid_t child : children_of(app)) {
    std::error_code error;
    const auto exe = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
    if (!error && exe.filename().native().find("chromium") != std::string::npos) return child;
  }
  return std::nullopt;
}

// An address on a loopback port nobody listens on: a server's, once it has
// let the port go.
std::string refused_address() {
  std::string base;
  {
    testing::FakeProviderServer probe;
    base = probe.base_url();
  }
  return base + "/";
}

class BrowserWindowTest : public AppWindowTest {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new testing::FakeProviderServer();
    fixture_->respond_with(serve);
    // A key (its provider on loopback) keeps the key prompt off the screen.
    // The pane's trace goes to the log, which a failed run shows: a pane
    // left blank then shows whether Chromium sent it any frame.
    start_app({{"ANTHROPIC_API_KEY", "sk-ant-browser-window"},
               {"ANTHROPIC_BASE_URL", fixture_->base_url()},
               {"TAVOLEN_CHROMIUM_PANE_DBG", "1"}},
              false, {"--browser-default-page=" + fixture_->base_url() + "/start"});
  }
  static void TearDownTestSuite() {
    stop_app();
    delete fixture_;
    fixture_ = nullptr;
  }

  static pid_t app_pid() {
    const auto apps = children_running(server_pid(), TAVOLEN_APP_PATH);
    return apps.size() == 1 ? apps.front() : 0;
  }
  static pid_t server_pid() { return AppWindowTest::server_ ? AppWindowTest::server_->pid() : 0; }

  // The title of the visible group's active tab.
  static std::string active_title() {
    const json tabs = invoke("browser_tabs");
    if (tabs["ok"] != true) return {};
    const json& snapshot = tabs["value"];
    for (const json& tab : snapshot["tabs"]) {
      if (tab["id"] == snapshot["active"]) return tab.value("title", "");
    }
    return {};
  }

  // Runs a palette command as a user would: the launcher, its title, Enter
  // (the launcher clicked from the page's side, as a notice may lie over it).
  static void palette(const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(click(".vq-launcher"));
    const std::string search = "input[aria-label='Command palette search']";
    wait_for_element(search);
    auto field = session_->find_element(search);
    ASSERT_TRUE(field.has_value()) << field.error();
    ASSERT_TRUE(session_->send_keys(*field, title).has_value());
    ASSERT_TRUE(session_
                    ->wait_for("const s = document.querySelector('.vq-palette__item.is-selected');"
                               "return s && s.textContent === " +
                               quoted(title))
                    .has_value())
        << title << " is not the first command";
    ASSERT_TRUE(session_->send_keys(*field, "\uE007").has_value());  // Enter
  }

  // A tool result's content as text ("error: " and the text for a failed
  // call).
  static std::string result_text(const json& block) {
    std::string text;
    const json& content = block["content"];
    if (content.is_string()) text = content.get<std::string>();
    if (content.is_array()) {
      for (const json& part : content) text += part.value("text", "");
    }
    return block.value("is_error", false) ? "error: " + text : text;
  }

  // What the model was told of the call `id`, once a request carries it
  // (see result_text); approves the calls the page asks about meanwhile.
  static std::optional<std::string> tool_result_for(const std::string& id) {
    std::optional<std::string> found;
    eventually([&] {
      for (const auto& request : fixture_->requests()) {
        const json body = request.json();
        if (!body.is_object() || !body["messages"].is_array()) continue;
        for (const json& message : body["messages"]) {
          if (!message["content"].is_array()) continue;
          for (const json& block : message["content"]) {
            if (block.value("type", "") == "tool_result" && block.value("tool_use_id", "") == id)
              found = result_text(block);
          }
        }
      }
      if (!found) {
        run("const approve = document.querySelector('.approval-card .vq-button--primary');"
            "if (approve) approve.click(); return null;");
      }
      return found.has_value();
    });
    return found;
  }

  // Where the page's element `selector` lies on the screen: its box in the
  // page, moved by the page's origin on the screen, which a marker of a
  // colour of its own at the page's corner gives away.
  static std::optional<testing::ScreenRect> screen_rect_of(const std::string& selector) {
    constexpr std::uint32_t kMarkerColour = 0x2468AC;
    const json box =
        run("const m = document.createElement('div'); m.id = 'screen-origin-marker';"
            "m.style.cssText = 'position:fixed;left:0;top:0;width:6px;height:6px;"
            "background:#2468ac;z-index:2147483647';"
            "document.body.append(m);"
            "const r = document.querySelector(" +
            quoted(selector) +
            ")?.getBoundingClientRect();"
            "return r ? [r.left, r.top, r.width, r.height] : null;");
    std::optional<testing::ScreenRect> origin;
    eventually(
        [&] { return (origin = testing::find_colour_on_screen(kMarkerColour, 2)).has_value(); });
    run("document.getElementById('screen-origin-marker')?.remove(); return null;");
    if (!origin || !box.is_array()) return std::nullopt;
    return testing::ScreenRect{origin->x + static_cast<int>(std::lround(box[0].get<double>())),
                               origin->y + static_cast<int>(std::lround(box[1].get<double>())),
                               static_cast<int>(std::lround(box[2].get<double>())),
                               static_cast<int>(std::lround(box[3].get<double>()))};
  }
  static std::string rect_text(const testing::ScreenRect& rect) {
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + " at " +
           std::to_string(rect.x) + "," + std::to_string(rect.y);
  }

  static inline testing::FakeProviderServer* fixture_ = nullptr;
};

TEST_F(BrowserWindowTest, ATabOpenedFromThePageIsPaintedInThePaneAndTakesAClick) {
  // The interface's placement of a shown pane: the first tab opens on the
  // default page, then the page opens the fixture as a new tab, which is
  // shown at the pane's place.
  // Showing the pane opens its first tab, which starts Chromium.
  json synced;
  ASSERT_TRUE(eventually([&] {
    synced = invoke("browser_sync", {{"x", kPaneX},
                                     {"y", kPaneY},
                                     {"width", kPaneWidth},
                                     {"height", kPaneHeight},
                                     {"visible", true}});
    return synced["ok"] == true;
  })) << synced.dump();
  const json opened = invoke("browser_new_tab", {{"url", fixture_->base_url() + "/block"}});
  ASSERT_EQ(opened["ok"], true) << opened.dump();

  // The block covers the pane's rectangle on the screen, edge to edge.
  std::optional<testing::ScreenRect> block;
  ASSERT_TRUE(eventually([&] {
    block = testing::find_colour_on_screen(kBlockColour, kJpegTolerance);
    return block && std::abs(block->width - kPaneWidth) <= 2 &&
           std::abs(block->height - kPaneHeight) <= 2;
  })) << "no "
      << kPaneWidth << "x" << kPaneHeight << " block on the screen"
      << (block ? ": found " + std::to_string(block->width) + "x" + std::to_string(block->height)
                : std::string());
  if (!block) FAIL() << "the block went from the screen";

  // A click at the block's middle reaches the page at the pane's middle.
  testing::xtest_click(block->x + block->width / 2, block->y + block->height / 2);
  std::string title;
  ASSERT_TRUE(eventually([&] {
    title = active_title();
    return title.starts_with("clicked ");
  })) << "the page's title stayed \""
      << title << "\": " << invoke("browser_tabs").dump() << " requests:" << [] {
           std::string all;
           for (const auto& request : fixture_->requests()) all += " " + request.target;
           return all;
         }();
  int x = -1, y = -1;
  ASSERT_EQ(std::sscanf(title.c_str(), "clicked %d,%d", &x, &y), 2) << title;
  EXPECT_NEAR(x, kPaneWidth / 2.0, 2);
  EXPECT_NEAR(y, kPaneHeight / 2.0, 2);
  EXPECT_TRUE(eventually([] {
    for (const auto& request : fixture_->requests()) {
      if (request.target.starts_with("/clicked?")) return true;
    }
    return false;
  })) << "the click's request never reached the server";
}

// The user takes the browser from the agents: the core's lock answers with
// its state and pill, and its change notice brings the browser into view.
TEST_F(BrowserWindowTest, TakingTheBrowserShowsItAndHandingItBackFreesIt) {
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  EXPECT_EQ(run("return document.querySelector('.vq-browser-panel__viewport') === null"), true);
  EXPECT_EQ(core("browser/status"), (json{{"state", "free"}, {"pill", "idle"}}));
  EXPECT_EQ(core("browser/lock"), (json{{"state", "user_locked"}, {"pill", "you"}}));
  wait_for_element(".vq-browser-panel__viewport");
  EXPECT_EQ(core("browser/unlock"), (json{{"state", "free"}, {"pill", "idle"}}));
  EXPECT_EQ(core("browser/status"), (json{{"state", "free"}, {"pill", "idle"}}));
}

TEST_F(BrowserWindowTest, TheBrowserOpenedFromThePaletteShowsItsNewTabPainted) {
  ASSERT_NO_FATAL_FAILURE(palette("Open browser tab"));
  wait_for_element(".vq-browser-panel__viewport");
  // The default page fills the panel's viewport, as the interface places it.
  json viewport;
  std::optional<testing::ScreenRect> page;
  ASSERT_TRUE(eventually([&] {
    viewport =
        run("const r = document.querySelector('.vq-browser-panel__viewport')"
            "  .getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)];");
    page = testing::find_colour_on_screen(kStartColour, kJpegTolerance);
    // The viewport's edges fall between pixels, and JPEG blurs the page's
    // own edge a little.
    return page && viewport.is_array() && std::abs(page->width - viewport[0].get<int>()) <= 4 &&
           std::abs(page->height - viewport[1].get<int>()) <= 4;
  })) << "the viewport is "
      << viewport.dump() << ", the default page "
      << (page ? std::to_string(page->width) + "x" + std::to_string(page->height)
               : std::string("not on the screen"));
}

// The model's browser tools act on the tab the user watches: it opens a
// loopback page, lists its elements, clicks the button it found and reads
// the page, and each answer reaches the model in its next request.
TEST_F(BrowserWindowTest, AnAgentOpensListsClicksAndReadsThePageTheUserWatches) {
  const std::string page = fixture_->base_url() + "/agent";
  const auto call = [](const std::string& id, const std::string& tool, const json& input) {
    fixture_->enqueue(
        testing::ScriptedResponse::event_stream(testing::anthropic_tool_call(id, tool, input)));
  };
  call("toolu_open", "browser_navigate", {{"url", page}});
  // A navigation answers once it has started: the model's next call waits
  // until the tab shows the page, as a model looking at it would.
  std::promise<void> page_shown;
  auto shown = page_shown.get_future().share();
  auto listing = testing::ScriptedResponse::event_stream(
      testing::anthropic_tool_call("toolu_list", "browser_snapshot", json::object()));
  listing.hold = [shown] { shown.wait_for(30s); };
  fixture_->enqueue(std::move(listing));
  call("toolu_press", "browser_click", {{"ref", 2}});
  call("toolu_read", "browser_read", json::object());
  fixture_->enqueue(testing::text_response({"The button says it was pressed."}));

  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  auto composer = session_->find_element(".composer__input");
  ASSERT_TRUE(composer.has_value()) << composer.error();
  ASSERT_TRUE(session_->send_keys(*composer, "Press the button on the counter page").has_value());
  ASSERT_NO_FATAL_FAILURE(click(".composer__actions .vq-button--primary"));

  const auto opened = tool_result_for("toolu_open");
  if (!opened) FAIL() << "the navigation's answer never reached the model";
  EXPECT_EQ(json::parse(*opened, nullptr, false), (json{{"url", page}})) << *opened;
  const bool loaded = eventually([] { return active_title() == "Counter"; });
  page_shown.set_value();
  ASSERT_TRUE(loaded) << "the tab never showed the page: " << invoke("browser_tabs").dump();

  // The link is the first element listed, the button the second.
  const auto listed = tool_result_for("toolu_list");
  if (!listed) FAIL() << "the snapshot never reached the model";
  const json elements = json::parse(*listed, nullptr, false)["elements"];
  ASSERT_TRUE(elements.is_array() && elements.size() == 2) << *listed;
  EXPECT_EQ(elements[0]["tag"], "a") << *listed;
  EXPECT_EQ(elements[1], (json{{"ref", 2}, {"tag", "button"}, {"type", ""}, {"name", "Press"}}))
      << *listed;

  const auto pressed = tool_result_for("toolu_press");
  if (!pressed) FAIL() << "the click's answer never reached the model";
  EXPECT_EQ(json::parse(*pressed, nullptr, false), (json{{"ok", true}})) << *pressed;

  const auto read = tool_result_for("toolu_read");
  if (!read) FAIL() << "the page's text never reached the model";
  const json text = json::parse(*read, nullptr, false)["text"];
  ASSERT_TRUE(text.is_string()) << *read;
  EXPECT_NE(text.get<std::string>().find("pressed 1"), std::string::npos) << *read;
}

// A new browser tab opened into the right half of a split is painted in
// that half at once. The shell shows one browser tab at a time: only the
// half that shows it holds the browser panel (two panels would each pull the
// one view to their own place), and the other half brings its own tab back.
TEST_F(BrowserWindowTest, ANewBrowserTabInTheRightHalfOfASplitIsPaintedThere) {
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  ASSERT_NO_FATAL_FAILURE(palette("Open browser tab"));
  wait_for_element(".vq-browser-panel__viewport");
  ASSERT_TRUE(eventually([] { return active_title() == "Start"; }))
      << invoke("browser_tabs").dump();
  // The first tab shows the block, so the new one (the default page) tells
  // itself apart on the screen.
  ASSERT_EQ(invoke("browser_navigate", {{"url", fixture_->base_url() + "/block"}})["ok"], true);
  ASSERT_TRUE(eventually([] { return active_title() == "Block"; }));
  click(".vq-worktabs__new");
  click_menu_item("New terminal tab");
  wait_for_element(".vq-surface--terminal:not([hidden])");
  click(".vq-worktabs__split");
  wait_for_element(".vq-split__pane[data-pane=pane-1] .vq-surface--terminal");
  click(".vq-split__strip:nth-child(2) .vq-worktabs__new");
  click_menu_item("New browser tab");
  const std::string left = ".vq-split__pane[data-pane=pane-0]";
  const std::string right = ".vq-split__pane[data-pane=pane-1]";
  wait_for_element(right + " .vq-browser-panel__viewport");
  wait_for_element(left + " .vq-browser-elsewhere");
  EXPECT_EQ(run("return document.querySelectorAll('.vq-browser-panel').length"), 1);

  const auto painted_in = [](const std::string& pane, std::uint32_t colour) {
    std::optional<testing::ScreenRect> page;
    std::optional<testing::ScreenRect> viewport;
    const bool found = eventually([&] {
      viewport = screen_rect_of(pane + " .vq-browser-panel__viewport");
      page = testing::find_colour_on_screen(colour, kJpegTolerance);
      return page && viewport && std::abs(page->x - viewport->x) <= 4 &&
             std::abs(page->y - viewport->y) <= 4 && std::abs(page->width - viewport->width) <= 4 &&
             std::abs(page->height - viewport->height) <= 4;
    });
    return found ? ::testing::AssertionSuccess()
                 : ::testing::AssertionFailure()
                       << "the viewport is "
                       << (viewport ? rect_text(*viewport) : std::string("unknown"))
                       << ", the page " << (page ? rect_text(*page) : std::string("not shown"));
  };
  EXPECT_TRUE(painted_in(right, kStartColour)) << "the new tab in the right half";

  // The left half brings its tab back into view, and the right half now
  // offers its own.
  click(left + " .vq-browser-elsewhere .vq-button");
  wait_for_element(left + " .vq-browser-panel__viewport");
  wait_for_element(right + " .vq-browser-elsewhere");
  EXPECT_EQ(run("return document.querySelectorAll('.vq-browser-panel').length"), 1);
  EXPECT_TRUE(painted_in(left, kBlockColour)) << "the first tab in the left half";
}

// A load that fails shows its failure and the code Chromium gave, in place of
// the page; while a page loads, a progress bar runs over the pane; the
// failed page loads again from its "Try again".
TEST_F(BrowserWindowTest, AFailedLoadShowsItsCodeAndALoadingPageShowsProgress) {
  const std::string refused = refused_address();
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  ASSERT_NO_FATAL_FAILURE(palette("Open browser tab"));
  wait_for_element(".vq-browser-panel__viewport");
  ASSERT_TRUE(eventually([] { return active_title() == "Start"; }))
      << invoke("browser_tabs").dump();

  ASSERT_EQ(invoke("browser_navigate", {{"url", refused}})["ok"], true);
  wait_for_element(".vq-browser-panel__failure");
  EXPECT_EQ(run("return document.querySelector('.vq-browser-panel__code').textContent"),
            "code=net::ERR_CONNECTION_REFUSED");
  EXPECT_EQ(run("return document.querySelector('.vq-browser-panel__failed-url').textContent"),
            refused);
  const json tabs = invoke("browser_tabs")["value"];
  json active;
  for (const json& tab : tabs["tabs"]) {
    if (tab["id"] == tabs["active"]) active = tab;
  }
  EXPECT_EQ(active.value("error", ""), "code=net::ERR_CONNECTION_REFUSED") << tabs.dump();
  EXPECT_EQ(active.value("url", ""), refused) << tabs.dump();
  // The failure stands in for the page: the native view is away once the
  // window system has taken the hiding in.
  EXPECT_TRUE(eventually([] {
    return !testing::find_colour_on_screen(kStartColour, kJpegTolerance).has_value();
  })) << "the page still shows beside its failure";

  // A page on its way: the progress bar runs until it has loaded.
  std::promise<void> release;
  slow_page_release = release.get_future().share();
  const std::string slow = fixture_->base_url() + "/slow";
  run("document.querySelector('.vq-browser-panel__address').focus(); return null;");
  auto field = session_->find_element(".vq-browser-panel__address");
  ASSERT_TRUE(field.has_value()) << field.error();
  ASSERT_TRUE(session_->send_keys(*field, "\uE009a").has_value());  // Ctrl+A
  ASSERT_TRUE(session_->send_keys(*field, slow + "\uE007").has_value());
  wait_for_element(".vq-browser-panel__progress");
  EXPECT_EQ(run("return document.querySelector('.vq-browser-panel__failure') === null"), true);
  release.set_value();
  ASSERT_TRUE(eventually([] { return active_title() == "Slow"; })) << invoke("browser_tabs").dump();
  EXPECT_TRUE(session_
                  ->wait_for("return document.querySelector('.vq-browser-panel__progress') === "
                             "null")
                  .has_value());

  // Back to the refused address; its "Try again" loads it anew: the
  // failure goes while it loads and comes back (another element, the
  // marked one gone), its code unchanged.
  ASSERT_EQ(invoke("browser_navigate", {{"url", refused}})["ok"], true);
  wait_for_element(".vq-browser-panel__failure");
  run("document.querySelector('.vq-browser-panel__failure').dataset.seen = '1'; return null;");
  click(".vq-browser-panel__failure .vq-button");
  wait_for_element(".vq-browser-panel__failure:not([data-seen])");
  EXPECT_EQ(run("return document.querySelector('.vq-browser-panel__code').textContent"),
            "code=net::ERR_CONNECTION_REFUSED");
}

TEST_F(BrowserWindowTest, NoChromiumProcessOutlivesTheApplication) {
  const pid_t app = app_pid();
  ASSERT_NE(app, 0);
  // Chromium runs once a tab was opened.
  const json opened = invoke("browser_new_tab", {{"url", fixture_->base_url() + "/start"}});
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  std::optional<pid_t> chromium;
  ASSERT_TRUE(eventually([&] { return (chromium = chromium_child(app)).has_value(); }))
      << "Chromium never started";
  if (!chromium) FAIL() << "Chromium's process went";
  ASSERT_FALSE(group_members(*chromium).empty());
  stop_app();
  EXPECT_TRUE(eventually([&] { return group_members(*chromium).empty(); }))
      << group_members(*chromium).size() << " Chromium processes left after exit";
}

// Chromium is heavy here (nine processes, some 200 MiB): it starts when a
// browser tab is first needed, not with the window. A suite of its own, so
// its application starts afresh (the suite's setup is the browser's).
class FirstTabBrowserWindowTest : public BrowserWindowTest {};

TEST_F(FirstTabBrowserWindowTest, ChromiumStartsWithTheFirstBrowserTabNotWithTheWindow) {
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  const pid_t app = app_pid();
  ASSERT_NE(app, 0);
  // The interface has painted and the tab model answers: no Chromium.
  const json tabs = invoke("browser_tabs");
  ASSERT_EQ(tabs["ok"], true) << tabs.dump();
  EXPECT_TRUE(tabs["value"]["tabs"].empty()) << tabs.dump();
  EXPECT_FALSE(chromium_child(app).has_value()) << "Chromium started with the window";

  // The first tab starts it, and shows its page once Chromium is up.
  ASSERT_NO_FATAL_FAILURE(palette("Open browser tab"));
  std::optional<pid_t> chromium;
  EXPECT_TRUE(eventually([&] { return (chromium = chromium_child(app)).has_value(); }))
      << "Chromium never started";
  EXPECT_TRUE(eventually([] { return active_title() == "Start"; }))
      << invoke("browser_tabs").dump();
}

// Offline (the default page's server unreachable), the browser's first tab
// shows its failure and the code, not an empty pane.
class OfflineBrowserWindowTest : public BrowserWindowTest {
 protected:
  static void SetUpTestSuite() {
    default_page_ = new std::string(refused_address());
    start_app({{"ANTHROPIC_API_KEY", "sk-ant-browser-offline"}}, false,
              {"--browser-default-page=" + *default_page_});
  }
  static void TearDownTestSuite() {
    stop_app();
    delete default_page_;
    default_page_ = nullptr;
  }
  static inline std::string* default_page_ = nullptr;
};

TEST_F(OfflineBrowserWindowTest, TheFirstTabShowsWhyItsDefaultPageDidNotLoad) {
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  ASSERT_NO_FATAL_FAILURE(palette("Open browser tab"));
  wait_for_element(".vq-browser-panel__failure");
  EXPECT_EQ(run("return document.querySelector('.vq-browser-panel__code').textContent"),
            "code=net::ERR_CONNECTION_REFUSED");
  EXPECT_EQ(run("return document.querySelector('.vq-browser-panel__failed-url').textContent"),
            *default_page_);
  EXPECT_EQ(run("return document.querySelector('.vq-browser-panel__progress') === null"), true);
}

}  // namespace
}  // namespace tavolen::app
