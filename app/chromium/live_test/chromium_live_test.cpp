// Headless Chromium against fixture pages served on 127.0.0.1. Runs inside a
// network namespace with loopback only (see CMakeLists.txt), with background
// networking, component updates and sync off and a loopback default page.

#include <dirent.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/chromium/live_test/live_chromium.h"
#include "app/chromium/live_test/process_file.h"

// Drives a real headless Chromium through its tabs and its host, and checks what comes back:
// script results, titles, addresses, input events, pictures, and which processes are alive. The
// page tests share one browser and one fixture server; each opens its own tab, acts on it through
// the engine, then waits on a callback or an Answer, or polls the page's script, because the page
// changes outside this process. The process tests each use a host of their own and read /proc to
// see what runs and with which environment. One further test is the body of a helper process: the
// last test runs this same program again to reach it, and it skips itself otherwise.
extern char** environ;

namespace tavolen::app::chromium {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using live_test::Answer;
using live_test::eval_value;
using live_test::eventually;
using live_test::executable_dir;
using live_test::host_options;
using live_test::kDeadline;
using live_test::page_reaches;
using live_test::read_process_file;

// Has to stay in the table under "/blank": host_options makes that path the default page of each
// Chromium started here, and several tests open it as a neutral starting point.
const char* kBlankPage = "<!doctype html><title>Blank</title>";

// Tests wait for this exact title, so changing it here means changing them too.
const char* kTitledPage = "<!doctype html><title>Fixture One</title><p>one</p>";

// An input at a known place that records whether its key events were trusted.
const char* kInputPage = R"(<!doctype html><title>Input</title>
<style>body{margin:0} #i{position:absolute;left:20px;top:20px;width:200px;height:30px}</style>
<input id="i">
<script>
window.trustedKeys = 0; window.untrustedKeys = 0;
document.getElementById('i').addEventListener('keydown', e => {
  if (e.isTrusted) trustedKeys++; else untrustedKeys++;
});
</script>)";

// Records the pointer as "type x,y buttons" lines, with the moves Chromium
// coalesced into one event.
const char* kDrawPage = R"(<!doctype html><title>Draw</title>
<style>body{margin:0;width:400px;height:300px}</style>
<script>
window.strokes = [];
for (const type of ['pointerdown', 'pointermove', 'pointerup']) {
  document.addEventListener(type, e => {
    if (!e.isTrusted) return;
    const all = type === 'pointermove' && e.getCoalescedEvents().length ? e.getCoalescedEvents() : [e];
    for (const p of all) strokes.push(type + ' ' + p.clientX + ',' + p.clientY + ' ' + p.buttons);
  });
}
</script>)";

// A link that opens a window.
const char* kPopupPage = R"(<!doctype html><title>Popup</title>
<style>body{margin:0} a{position:absolute;left:0;top:0;width:200px;height:50px;display:block}</style>
<a href="/popped" target="_blank">open</a>)";

// The popup test expects this page not to be requested from the suite's server, so it is here only
// as the target of the link.
const char* kPoppedPage = "<!doctype html><title>Popped</title>";

// Sets its title after load: from a timer, then from a click.
const char* kLateTitlePage = R"(<!doctype html><title>Early</title>
<style>body{margin:0;width:400px;height:300px}</style>
<script>
addEventListener('load', () => setTimeout(() => { document.title = 'From a timer'; }, 200));
addEventListener('click', () => { document.title = 'From a click'; });
</script>)";

// Two pages of one colour each, the first linking to the second, so that a
// frame says which page it shows.
const char* kRedPage = R"(<!doctype html><title>First Page</title>
<style>html,body{margin:0;height:100%;background:#f00}</style><a href="/green">Second</a>)";
// The green is #0c0, which is 204 of 255, so frame_shows asks for a green above 150 and not above
// 200 as it does for red.
const char* kGreenPage = R"(<!doctype html><title>Second Page</title>
<style>html,body{margin:0;height:100%;background:#0c0}</style>)";

// The keys are compared with the whole request target, so "/red" is served but "/red?x" would be a
// 404. A page has to be listed here before a test can open it.
const live_test::PageTable& fixture_pages() {
  // Built on the first call and kept for the program's life, so both fixtures can take it by
  // reference. serve_pages takes its own copy.
  static const live_test::PageTable pages = {
      {"/blank", kBlankPage},          {"/titled", kTitledPage},
      {"/input", kInputPage},          {"/draw", kDrawPage},
      {"/popup", kPopupPage},          {"/popped", kPoppedPage},
      {"/late-title", kLateTitlePage}, {"/red", kRedPage},
      {"/green", kGreenPage}};
  return pages;
}

// The processes whose process group is `group`, or whose command line names
// `profile` (Chromium passes its profile to its children).
std::vector<pid_t> chromium_processes(pid_t group, const std::string& profile) {
  // An empty result can mean that nothing matched or that /proc could not be opened.
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    // Entries that are not processes, such as "self" or "meminfo", do not start with a number, so
    // atoi gives 0 and the next line skips them.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const auto dir = fs::path("/proc") / entry->d_name;
    // A process that ended since the listing is gone: not counted.
    const auto stat_text = read_process_file(dir / "stat");
    if (!stat_text) continue;
    const std::string& stat = *stat_text;
    // The second field of stat is the program's name in parentheses, and the name may itself hold
    // spaces and parentheses. Only the last ')' surely ends it: for "71 (a) b) S 1 70" the search
    // finds the one before " S".
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    // Skips the parenthesis and the space after it, leaving "S 1 70" in that example: state S,
    // parent 1, group 70.
    std::istringstream fields(stat.substr(paren + 2));
    std::string state;
    pid_t ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    // Without this, a killed process whose parent has not yet waited for it would still match by
    // its group, and the tests that wait for an empty list would depend on how soon it is reaped.
    if (state == "Z") continue;  // ended, only not yet reaped
    const auto cmdline_text = read_process_file(dir / "cmdline");
    if (!cmdline_text) continue;
    const std::string& cmdline = *cmdline_text;
    // Either match is enough: the group finds children whose command line lacks the profile, the
    // profile finds those that moved to another group. The check for an empty profile is needed
    // because searching for "" succeeds in every string. The arguments in cmdline are separated by
    // NUL bytes, which a std::string search passes over like others.
    if (pgrp == group || (!profile.empty() && cmdline.find(profile) != std::string::npos)) {
      found.push_back(pid);
    }
  }
  ::closedir(proc);
  return found;
}

// One Chromium serves every page test.
class ChromiumPageTest : public ::testing::Test {
 protected:
  // Starting Chromium is slow compared with opening a tab, so it is done once for the suite. Tests
  // therefore share the browser, its server and its list of targets, and must not leave tabs
  // behind.
  static void SetUpTestSuite() { live_ = new live_test::LiveChromium(fixture_pages()); }
  static void TearDownTestSuite() { delete live_; }

  // Tests should open tabs through this and not through live_ directly, so that TearDown finds
  // them. A null engine, whose failure live_->open has already recorded, is not kept, which is why
  // TearDown can call close without a check.
  std::shared_ptr<ChromiumEngine> open(const std::string& path, TabOptions options = {}) {
    auto engine = live_->open(path, std::move(options));
    if (engine) engines_.push_back(engine);
    return engine;
  }
  std::string url(const std::string& path) { return live_->url(path); }
  // Runs after a failed ASSERT as well, so a test that stops early still gives up its tabs before
  // the next one uses the same browser.
  void TearDown() override {
    for (auto& engine : engines_) engine->close();
  }

  static live_test::LiveChromium* live_;
  std::vector<std::shared_ptr<ChromiumEngine>> engines_;
};

live_test::LiveChromium* ChromiumPageTest::live_ = nullptr;

TEST_F(ChromiumPageTest, NavigatesAndReportsTitlesAndAddresses) {
  // The callbacks may come from another thread than the test's, so both lists are touched only
  // under this mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> titles, urls;
  TabOptions options;
  options.callbacks.on_title = [&](const std::string& t) {
    std::lock_guard lock(mutex);
    titles.push_back(t);
    changed.notify_all();
  };
  options.callbacks.on_url = [&](const std::string& u) {
    std::lock_guard lock(mutex);
    urls.push_back(u);
    changed.notify_all();
  };
  // The callbacks go in with the options, before the tab exists, so reports about "/blank" can
  // land in the lists too. That is why the wait below looks at the last entry and not at the
  // first.
  auto engine = open("/blank", std::move(options));
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->navigate(url("/titled")).has_value());
  std::unique_lock lock(mutex);
  // Title and address may arrive in either order; each wakes the wait, which ends only when both
  // are right. The lock is held again when wait_for returns, so the failure text can read the
  // list.
  EXPECT_TRUE(changed.wait_for(lock, kDeadline, [&] {
    return !titles.empty() && titles.back() == "Fixture One" && !urls.empty() &&
           urls.back() == url("/titled");
  })) << (titles.empty() ? "no title" : titles.back());
}

TEST_F(ChromiumPageTest, ReportsTitlesTheScriptSetsAfterLoad) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> titles;
  TabOptions options;
  options.width = 400;
  options.height = 300;
  options.callbacks.on_title = [&](const std::string& t) {
    std::lock_guard lock(mutex);
    titles.push_back(t);
    changed.notify_all();
  };
  // Looks at the newest title only. An older equal title does not count, so the same text can be
  // awaited again after another one has replaced it.
  const auto reported = [&](const std::string& wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kDeadline,
                            [&] { return !titles.empty() && titles.back() == wanted; });
  };
  // Takes the mutex itself, which works because reported has let go of it by the time the failure
  // text is built. Calling it with the lock held would deadlock.
  const auto heard = [&] {
    std::lock_guard lock(mutex);
    std::string all = "heard:";
    for (const auto& title : titles) all += " \"" + title + "\"";
    return all;
  };
  // The address stays the same: only the page's own report tells.
  auto engine = open("/late-title", std::move(options));
  ASSERT_TRUE(engine);
  EXPECT_TRUE(reported("From a timer")) << heard();
  Answer click;
  // The page listens for clicks on the whole window, so the point only has to lie inside the
  // 400x300 pane.
  engine->os_input(click.target(), browser::ClickInput{0, 1}, 50, 50);
  ASSERT_TRUE(click.get().has_value());
  EXPECT_TRUE(reported("From a click")) << heard();
  // After a navigation the new document is watched as well.
  ASSERT_TRUE(engine->navigate(url("/late-title")).has_value());
  // The last title before the navigation was "From a click", so a match here needs a new report
  // from the new document.
  EXPECT_TRUE(reported("Early")) << heard();
  EXPECT_TRUE(reported("From a timer")) << heard();
}

TEST_F(ChromiumPageTest, EvaluatesPromisesUndefinedAndThrows) {
  auto engine = open("/blank");
  ASSERT_TRUE(engine);
  // The promise resolves after 10 ms, so the object can only come back if the evaluation waits for
  // it. The outer parentheses around the json value keep the macro from splitting its arguments at
  // the comma inside the braces.
  EXPECT_EQ(*eval_value(*engine, "new Promise(r => setTimeout(() => r({n: 42}), 10))"),
            (json{{"n", 42}}));
  // JSON has no undefined, so a script without a value answers null and still counts as a success.
  EXPECT_EQ(*eval_value(*engine, "undefined"), json(nullptr));
  const auto thrown = eval_value(*engine, "throw new Error('boom')");
  ASSERT_FALSE(thrown.has_value());
  // Compares only the start, so whatever text follows the message, such as a stack, does not
  // matter.
  EXPECT_TRUE(thrown.error().own_text().starts_with("Error: boom")) << thrown.error().to_string();
  const auto rejected = eval_value(*engine, "Promise.reject(new TypeError('nope'))");
  ASSERT_FALSE(rejected.has_value());
  EXPECT_TRUE(rejected.error().own_text().starts_with("TypeError: nope"))
      << rejected.error().to_string();
  // Fire and forget: seen by the next evaluation.
  ASSERT_TRUE(engine->eval("window.marker = 7").has_value());
  // eval hands back no result of the script, so its effect is read with a second script, polled
  // until it shows.
  EXPECT_TRUE(page_reaches(*engine, "window.marker", 7));
}

TEST_F(ChromiumPageTest, ScreenshotHasThePaneSize) {
  TabOptions options;
  options.width = 640;
  options.height = 480;
  auto engine = open("/titled", options);
  ASSERT_TRUE(engine);
  Answer answer;
  engine->screenshot(answer.target());
  const auto shot = answer.get();
  ASSERT_TRUE(shot.has_value()) << shot.error().to_string();
  // The same size must appear in the numbers and in the text, and both must be that of the
  // options: a scaled or default-sized picture fails here.
  EXPECT_EQ((*shot)["width"], 640);
  EXPECT_EQ((*shot)["height"], 480);
  EXPECT_EQ((*shot)["text"], "[screenshot of the current page, 640x480px]");
  EXPECT_EQ((*shot)["_image"]["media_type"], "image/png");
}

TEST_F(ChromiumPageTest, TypesTrustedKeysIntoAnInput) {
  TabOptions options;
  options.width = 400;
  options.height = 300;
  auto engine = open("/input", options);
  ASSERT_TRUE(engine);
  Answer click;
  // The input box covers x from 20 to 220 and y from 20 to 50, so 60,35 is inside it. The click
  // gives it the focus, without which the keys typed next would not reach it.
  engine->os_input(click.target(), browser::ClickInput{0, 1}, 60, 35);
  EXPECT_EQ(*click.get(), (json{{"ok", true}, {"trusted", true}}));
  Answer typed;
  engine->os_input(typed.target(), browser::TypeInput{"Hi there"}, 0, 0);
  ASSERT_TRUE(typed.get().has_value());
  Answer shifted;
  engine->os_input(shifted.target(), browser::KeyInput{"shift+a"}, 0, 0);
  ASSERT_TRUE(shifted.get().has_value());
  EXPECT_EQ(*eval_value(*engine, "document.getElementById('i').value"), "Hi thereA");
  // Eight key presses for "Hi there", the space included, and one for shift+a make nine. A
  // separate keydown for shift would make it ten, and events dispatched by script would be counted
  // in the second number.
  EXPECT_EQ(*eval_value(*engine, "[trustedKeys, untrustedKeys]"), (json{9, 0}));
  // ⌘A selects everything (sent as Ctrl on Linux); what is typed replaces it.
  Answer select_all;
  engine->os_input(select_all.target(), browser::KeyInput{"cmd+a"}, 0, 0);
  // The answer names the key as the caller wrote it, not as it was sent to the page.
  EXPECT_EQ((*select_all.get())["key"], "cmd+a");
  Answer replaced;
  engine->os_input(replaced.target(), browser::TypeInput{"x"}, 0, 0);
  ASSERT_TRUE(replaced.get().has_value());
  // Had the selection not happened, the text would be "Hi thereA" with an x added.
  EXPECT_EQ(*eval_value(*engine, "document.getElementById('i').value"), "x");
}

TEST_F(ChromiumPageTest, DrawsAStrokeWithTheButtonHeld) {
  TabOptions options;
  options.width = 400;
  options.height = 300;
  auto engine = open("/draw", options);
  ASSERT_TRUE(engine);
  Answer drawn;
  engine->os_draw(drawn.target(), {{10, 10}, {50.4, 50.5}, {90, 20}}, 0);
  EXPECT_EQ(*drawn.get(), (json{{"ok", true}, {"points", 3}, {"trusted", true}}));
  // Shows the order of a stroke: the pointer first moves to the start with no button (0), presses
  // there, moves with the button held (1), and is released at the last point, where the buttons
  // are 0 again. The points arrive as whole pixels, rounded to the nearest: 50.4 becomes 50 and
  // 50.5 becomes 51. A missing first move, or a button lost on the way, changes the list.
  EXPECT_EQ(*eval_value(*engine, "strokes"),
            (json{"pointermove 10,10 0", "pointerdown 10,10 1", "pointermove 50,51 1",
                  "pointermove 90,20 1", "pointerup 90,20 0"}));
}

TEST_F(ChromiumPageTest, PopupIsClosedAndItsAddressHandedOn) {
  std::promise<std::string> popup;
  TabOptions options;
  options.width = 400;
  options.height = 300;
  options.callbacks.on_popup = [&](const std::string& u) { popup.set_value(u); };
  auto engine = open("/popup", options);
  ASSERT_TRUE(engine);
  Answer click;
  // The link covers the top left 200x50 of the page, so 50,20 hits it. A real click is used
  // because Chromium may block windows that a page opens without one.
  engine->os_input(click.target(), browser::ClickInput{0, 1}, 50, 20);
  ASSERT_TRUE(click.get().has_value());
  // Taking the future after the click loses nothing: a value set earlier is kept in the promise's
  // shared state.
  auto future = popup.get_future();
  ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(future.get(), url("/popped"));
  // No window of the popped page stays open.
  EXPECT_TRUE(eventually([&] {
    // Asks the browser and not the tab, so the answer covers the targets of the whole browser,
    // including tabs that other tests might have left.
    const auto targets = live_->browser_call("Target.getTargets", json::object());
    // A failed call gives a null value, for which contains is false, so the check is simply tried
    // again.
    if (!targets.contains("targetInfos")) return false;
    for (const auto& info : targets["targetInfos"]) {
      // Two signs of a popup that is still open: its address, or an opener. The second also finds
      // a window that has not yet taken on its address.
      if (info.value("url", "") == url("/popped") || info.value("openerId", "") != "") {
        return false;
      }
    }
    return true;
  }));
  // Closed before it loaded anything.
  for (const auto& request : live_->server().requests()) EXPECT_NE(request.target, "/popped");
}

TEST_F(ChromiumPageTest, ScreencastDeliversFramesOfThePaneSize) {
  TabOptions options;
  options.width = 320;
  options.height = 200;
  auto engine = open("/titled", options);
  ASSERT_TRUE(engine);
  std::promise<browser::ScreencastFrame> first;
  // Frames keep coming after the first, and setting a promise twice throws. The exchange lets
  // exactly one frame through, even if two were delivered at once.
  std::atomic<bool> taken{false};
  ScreencastOptions screencast;
  screencast.quality = 80;
  screencast.max_width = 320;
  screencast.max_height = 200;
  engine->session()->start_screencast(screencast, [&](const browser::ScreencastFrame& frame) {
    if (!taken.exchange(true)) first.set_value(frame);
  });
  auto future = first.get_future();
  ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
  const auto frame = future.get();
  // The base64 text of a JPEG always opens with these characters, so the format can be told
  // without decoding the picture.
  EXPECT_TRUE(frame.data_base64.starts_with("/9j/")) << "a JPEG";
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 200);
  engine->session()->stop_screencast();
}

// A pane shown after its page has painted, at the size the tab already has:
// nothing on the page changes any more, yet the screencast's start (and each
// start again, as a pane hidden and shown has) brings a frame.
TEST_F(ChromiumPageTest, AScreencastStartedOnAPaintedPageBringsAFrame) {
  TabOptions options;
  options.width = 320;
  options.height = 200;
  auto engine = open("/titled", options);
  ASSERT_TRUE(engine);
  // Two animation frames: the page has been laid out and painted.
  ASSERT_TRUE(eval_value(*engine,
                         "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => "
                         "r(1))))")
                  .has_value());
  ScreencastOptions screencast;
  screencast.max_width = 320;
  screencast.max_height = 200;
  // The second round stands for a pane that was hidden and is shown again.
  for (int start = 1; start <= 2; ++start) {
    // The size is the one the tab was opened with, so it gives the page no reason to paint again.
    // The frame has to come from the start of the screencast.
    engine->session()->set_metrics(320, 200, 1);
    // Shared with the sink: a frame may still be on its way after the stop.
    struct FirstFrame {
      std::promise<void> seen;
      std::atomic<bool> taken{false};
    };
    // A new object for each round, owned by the sink as well. A late frame of the first round then
    // sets the first round's promise and cannot make the second round pass.
    auto first = std::make_shared<FirstFrame>();
    auto seen = first->seen.get_future();
    engine->session()->start_screencast(screencast, [first](const browser::ScreencastFrame&) {
      if (!first->taken.exchange(true)) first->seen.set_value();
    });
    EXPECT_EQ(seen.wait_for(kDeadline), std::future_status::ready)
        << "no frame after start " << start;
    engine->session()->stop_screencast();
  }
}

// What a frame shows, by the colour at its centre: "red", "green",
// "nothing" (the blank of a page left), or "other".
std::string frame_shows(const browser::ScreencastFrame& frame) {
  // A frame without data is how the pane is told to go blank.
  if (frame.data_base64.empty()) return "nothing";
  // Base64 turns four characters into three bytes, so a buffer as long as the text is more than
  // enough.
  std::string bytes(frame.data_base64.size(), '\0');
  // Gives -1 for text that is not base64. The length it returns counts the padding as zero bytes,
  // so up to two extra bytes may follow the picture.
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(frame.data_base64.data()),
                      static_cast<int>(frame.data_base64.size()));
  if (length <= 0) return "undecodable";
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The close has to come before the picture is fetched, because it tells the loader that the data
  // is complete and reports a truncated picture. After a failed write the loader is already
  // closed, so skipping the close is right.
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                              static_cast<gsize>(length), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::string shows = "undecodable";
  if (image) {
    // The height is halved before it is multiplied, so the offset is a whole number of rows. For
    // 320x200 with three channels that is 100 rows plus 160 * 3 = 480 bytes. The row stride is
    // used because rows may be padded.
    const guchar* pixel = gdk_pixbuf_get_pixels(image) +
                          gdk_pixbuf_get_height(image) / 2 * gdk_pixbuf_get_rowstride(image) +
                          gdk_pixbuf_get_width(image) / 2 * gdk_pixbuf_get_n_channels(image);
    const int r = pixel[0], g = pixel[1], b = pixel[2];
    // Ranges and not exact values, because JPEG compression shifts colours a little.
    shows = r > 200 && g < 60 && b < 60 ? "red" : r < 60 && g > 150 && b < 60 ? "green" : "other";
  }
  // The picture belongs to the loader, so this has to wait until the pixel has been read.
  g_object_unref(loader);
  return shows;
}

// Loopback page, a link, a closed port, Back twice, the link again: after
// each step the pane's newest frame shows the page the tab is on (or
// nothing), never one it has left. The screencast is the pane's: restarted
// for each new document, with its first-frame wait.
TEST_F(ChromiumPageTest, ThePaneNeverKeepsAPageItsTabHasLeft) {
  TabOptions options;
  options.width = 320;
  options.height = 200;
  auto engine = open("/red", options);
  ASSERT_TRUE(engine);
  struct Newest {
    std::mutex mutex;
    // Matches none of the steps, so the first step cannot pass before a frame has arrived.
    std::string shows = "(no frame)";
  };
  auto newest = std::make_shared<Newest>();
  ScreencastOptions screencast;
  screencast.max_width = 320;
  screencast.max_height = 200;
  screencast.first_frame_wait = std::chrono::milliseconds(500);
  screencast.blank_on_new_document = true;
  engine->session()->start_screencast(screencast, [newest](const browser::ScreencastFrame& frame) {
    // Decoding happens before the lock is taken, so the test thread's polling is not held up by
    // it.
    const std::string shows = frame_shows(frame);
    std::lock_guard lock(newest->mutex);
    newest->shows = shows;
  });
  const auto pane_shows = [&] {
    std::lock_guard lock(newest->mutex);
    return newest->shows;
  };
  const auto on_page = [&](const std::string& path, const std::string& title) {
    // Just after a navigation is asked for, the old document may still answer. Path and title tell
    // the two apart, and "complete" waits for the end of loading.
    return page_reaches(*engine, "[location.pathname, document.title, document.readyState]",
                        json{path, title, "complete"});
  };
  // A fatal assertion in here leaves only the lambda. The test records the failure and goes on to
  // check the pane for that step.
  const auto follow_link = [&] {
    ASSERT_TRUE(engine->eval("document.querySelector('a').click()").has_value());
    ASSERT_TRUE(on_page("/green", "Second Page"));
  };
  const auto back = [&](const std::string& path, const std::string& title) {
    ASSERT_TRUE(engine->eval("history.back()").has_value());
    ASSERT_TRUE(on_page(path, title));
  };
  struct Step {
    std::string name;
    std::function<void()> go;
    std::function<bool(const std::string&)> shown;
  };
  const auto is = [](const std::string& colour) {
    return [colour](const std::string& shows) { return shows == colour; };
  };
  // Each step accepts something other than the step before it: red, green, neither, green, red,
  // green. A frame left over from the previous page can therefore not satisfy the next step. The
  // order also matters for the history: the error page is a third entry, so the first Back leads
  // to green and the second to red.
  const Step steps[] = {
      {"first page", [] {}, is("red")},
      {"the link", follow_link, is("green")},
      {"a closed port",
       [&] {
         ASSERT_TRUE(engine->navigate("http://127.0.0.1:1/").has_value());
         ASSERT_TRUE(page_reaches(*engine, "location.protocol", "chrome-error:"));
       },
       [](const std::string& shows) { return shows == "nothing" || shows == "other"; }},
      {"back", [&] { back("/green", "Second Page"); }, is("green")},
      {"back again", [&] { back("/red", "First Page"); }, is("red")},
      {"the link again", follow_link, is("green")},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.go();
    // The tab is already on the new page here, but its frame may take longer, so the newest frame
    // is polled until the deadline.
    EXPECT_TRUE(eventually([&] { return step.shown(pane_shows()); })) << pane_shows();
  }
  engine->session()->stop_screencast();
}

// Process life: each test starts its own Chromium.
class ChromiumProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.respond_with(live_test::serve_pages(fixture_pages())); }
  // Both the data directory and the server belong to the fixture. They outlive a host that is
  // local to a test body, so its Chromium is gone before its files and pages are.
  HostOptions options() { return host_options(data_dir_.path(), server_.base_url()); }
  // Has to match the path the host passes to Chromium, since the process search looks for this
  // text in command lines. If it did not, searches by profile would find nothing and checks over
  // their results would pass without testing anything.
  std::string profile() { return (data_dir_.path() / "browser-profile").string(); }

  testing::FakeProviderServer server_;
  testing::TempDir data_dir_;
};

TEST_F(ChromiumProcessTest, OneChromiumHoweverOftenStarted) {
  ChromiumHost host(options());
  constexpr int kCallers = 4;
  std::vector<std::thread> callers;
  callers.reserve(kCallers);
  // All four threads may be inside ensure_started together, which tests the start under
  // contention. The call after the joins tests it on a host that already runs.
  for (int i = 0; i < kCallers; ++i) callers.emplace_back([&] { host.ensure_started(); });
  for (auto& caller : callers) caller.join();
  host.ensure_started();
  ASSERT_TRUE(host.is_started());
  const auto started = host.pid();
  if (!started) FAIL() << "a started Chromium has no process";
  const pid_t pid = *started;
  auto browser = host.browser();
  ASSERT_TRUE(browser);
  ASSERT_TRUE(browser->create_tab_blocking(server_.base_url() + "/blank", {}, kDeadline));
  // Every Chromium process of this profile is in the one group.
  for (const pid_t process : chromium_processes(-1, profile())) {
    EXPECT_EQ(::getpgid(process), pid) << process;
  }
  const std::string cmdline =
      read_process_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  EXPECT_NE(cmdline.find("--remote-debugging-pipe"), std::string::npos);
  // Chromium gives this switch to its child processes, so its absence shows that pid names the
  // main process and not a helper.
  EXPECT_EQ(cmdline.find("--type="), std::string::npos) << "the browser process itself";
}

TEST_F(ChromiumProcessTest, TheProvidersKeysReachNoChromiumProcess) {
  const std::vector<std::string> keys{"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY",
                                      "GOOGLE_API_KEY"};
  // Set before the start because a process receives its environment when it is launched. They are
  // removed again before the first assertion, so a failure does not leave them to later tests.
  for (const auto& key : keys) ::setenv(key.c_str(), "key-of-the-test", 1);
  ::setenv("TAVOLEN_TEST_KEPT", "kept", 1);
  ChromiumHost host(options());
  host.ensure_started();
  for (const auto& key : keys) ::unsetenv(key.c_str());
  ::unsetenv("TAVOLEN_TEST_KEPT");
  ASSERT_TRUE(host.is_started());
  auto browser = host.browser();
  ASSERT_TRUE(browser);
  // A page, so that renderers run beside the browser process.
  ASSERT_TRUE(browser->create_tab_blocking(server_.base_url() + "/blank", {}, kDeadline));
  const auto environment_of = [](pid_t process) {
    // A process that cannot be read gives an empty text, in which no key is found. The check for
    // the kept variable below is what shows that the reading itself works.
    return read_process_file("/proc/" + std::to_string(process) + "/environ").value_or("");
  };
  const auto pid = host.pid();
  if (!pid) FAIL() << "a started Chromium has no process";
  const std::string browser_environment = environment_of(*pid);
  // Proves that the environment was read and that the host passes ordinary variables on. Without
  // it, the next check would also hold for an empty environment.
  ASSERT_NE(browser_environment.find("TAVOLEN_TEST_KEPT=kept"), std::string::npos);
  EXPECT_EQ(browser_environment.find("key-of-the-test"), std::string::npos);
  // Its children (an ended one reads as empty).
  for (const pid_t process : chromium_processes(-1, profile())) {
    EXPECT_EQ(environment_of(process).find("key-of-the-test"), std::string::npos) << process;
  }
}

TEST_F(ChromiumProcessTest, NoneLeftAfterShutdown) {
  auto host = std::make_unique<ChromiumHost>(options());
  host->ensure_started();
  auto browser = host->browser();
  ASSERT_TRUE(browser);
  auto engine = browser->create_tab_blocking(server_.base_url() + "/titled", {}, kDeadline);
  ASSERT_TRUE(engine.has_value()) << engine.error().to_string();
  // Noted before the shutdown, because the process search afterwards still needs the group to look
  // for.
  const auto started = host->pid();
  if (!started) FAIL() << "a started Chromium has no process";
  const pid_t pid = *started;
  // Makes sure the search finds something while Chromium runs, so the empty result after the
  // shutdown means something.
  EXPECT_GT(chromium_processes(pid, profile()).size(), 1u) << "browser and its children";
  host->shutdown();
  EXPECT_FALSE(host->is_started());
  // The main process is reaped; its children got SIGKILL and end as soon as
  // the kernel has delivered it.
  EXPECT_TRUE(eventually([&] { return chromium_processes(pid, profile()).empty(); }))
      << chromium_processes(pid, profile()).size() << " left";
  // The engine of a Chromium that is gone answers at once.
  Answer answer;
  (*engine)->screenshot(answer.target());
  EXPECT_FALSE(answer.get().has_value());
  host->ensure_started();
  EXPECT_FALSE(host->is_started()) << "no second Chromium after shutdown";
}

TEST_F(ChromiumProcessTest, WithoutChromiumThePaneStaysUnavailable) {
  auto without = options();
  // Stands for a machine on which no Chromium was found. Starting is then a quiet no-op, and
  // callers learn of it from is_started or from a null browser.
  without.chromium.reset();
  ChromiumHost host(without);
  host.ensure_started();
  EXPECT_FALSE(host.is_started());
  EXPECT_EQ(host.browser(), nullptr);
}

// The child of the next test: starts Chromium, reports its pid on the
// descriptor it was given, and waits to be killed.
TEST(ChromiumOrphanChild, StartsChromiumAndWaits) {
  const char* fd_text = std::getenv("TAVOLEN_ORPHAN_TEST_FD");
  const char* data_dir = std::getenv("TAVOLEN_ORPHAN_TEST_DIR");
  const char* base_url = std::getenv("TAVOLEN_ORPHAN_TEST_URL");
  // A plain run of the whole program comes through here without these variables, so it reports a
  // skip and does not hang in the endless wait below.
  if (fd_text == nullptr || data_dir == nullptr || base_url == nullptr) {
    GTEST_SKIP() << "run by ChromiumProcessTest.NoneLeftAfterTheAppIsKilled";
  }
  // Never ends by itself: the test kills it.
  auto* host = new ChromiumHost(host_options(data_dir, base_url));
  host->ensure_started();
  auto browser = host->browser();
  ASSERT_TRUE(browser);
  // Opened before the pid is reported, so page processes exist too by the time the parent starts
  // looking.
  ASSERT_TRUE(browser->create_tab_blocking(std::string(base_url) + "/titled", {}, kDeadline));
  const auto started = host->pid();
  if (!started) FAIL() << "a started Chromium has no process";
  const std::string pid = std::to_string(*started) + "\n";
  // The line break at the end of the pid tells the reader that the number is complete.
  ASSERT_EQ(::write(std::atoi(fd_text), pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  // pause returns whenever a signal handler has run, hence the loop. The host is never destroyed,
  // so Chromium gets no orderly shutdown and has to notice the death of this process by itself.
  for (;;) ::pause();
}

TEST_F(ChromiumProcessTest, NoneLeftAfterTheAppIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // Has to be the file name of this very program, since the child is one of its own tests.
  const std::string exe = (executable_dir() / "tavolen_chromium_live_test").string();
  std::vector<std::string> args = {exe, "--gtest_filter=ChromiumOrphanChild.*"};
  std::vector<std::string> vars = {"TAVOLEN_ORPHAN_TEST_FD=" + std::to_string(report[1]),
                                   "TAVOLEN_ORPHAN_TEST_DIR=" + data_dir_.path().string(),
                                   "TAVOLEN_ORPHAN_TEST_URL=" + server_.base_url()};
  // These hold pointers into the strings of args and vars, so both vectors must be complete before
  // the loops run and must stay unchanged until the spawn.
  std::vector<char*> argv, envp;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (char** var = environ; *var != nullptr; ++var) envp.push_back(*var);
  for (auto& var : vars) envp.push_back(var.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child only writes, so it does not need the reading end. The writing end stays open across
  // the spawn under the same number, which is how the number in the variable is valid there.
  posix_spawn_file_actions_addclose(&actions, report[0]);
  pid_t app = 0;
  ASSERT_EQ(::posix_spawn(&app, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);

  // The parent's own writing end is closed by now. If the child ends without a report and no
  // writer is left, read returns 0 and the line stays empty; with the end still open here, it
  // would wait forever.
  std::string line;
  char c;
  while (::read(report[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(report[0]);
  ASSERT_FALSE(line.empty()) << "the child started no Chromium";
  // The pid serves as the group in the searches below, since the main process leads the group of
  // its Chromium.
  const pid_t chromium = static_cast<pid_t>(std::stol(line));
  // Checked before the kill, so that the empty list at the end cannot come from a search that
  // never matched.
  ASSERT_FALSE(chromium_processes(chromium, profile()).empty());

  ::kill(app, SIGKILL);
  // Waiting reaps the killed child and makes sure it is gone. Chromium is not a child of this
  // process and cannot be waited for in the same way, so its end is polled through /proc.
  int status = 0;
  ::waitpid(app, &status, 0);
  // The death signal and the closed pipe end Chromium and its children.
  EXPECT_TRUE(eventually([&] { return chromium_processes(chromium, profile()).empty(); }))
      << chromium_processes(chromium, profile()).size() << " left";
}

}  // namespace
}  // namespace tavolen::app::chromium
