// The agents' browser actions carried out by carry_out_browser_action on the
// tab model, whose panes build real off-screen browsers in headless Chromium,
// against fixture pages on 127.0.0.1 (inside the loopback-only namespace of
// this program). The commands name an agent's group, which the user does not
// see: windowed tabs need a window, which this program has not.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/browser/browser_actions.h"
#include "app/browser/embedded_browser.h"
#include "app/browser/testing/recording_panes.h"
#include "app/chromium/live_test/live_chromium.h"
#include "app/chromium/live_test/offscreen_only_panes.h"
#include "runtime/address_guard.h"
#include "testing/captured_log.h"

namespace tavolen::app::chromium::live_actions {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kAgent = "agent:a1/browser";
constexpr const char* kNoActiveTab = "no active browser tab \xe2\x80\x94 open the Browser tab";

const char* kBlankPage = "<!doctype html><title>Blank</title>";
const char* kArticlePage = R"html(<!doctype html><title>Article</title>
<h1>Opened by the agent</h1><p>A paragraph of the article.</p>)html";
const char* kOtherPage = "<!doctype html><title>Other</title><p>Another page entirely.</p>";

// A button whose clicks show in the page's text, beside elements the
// snapshot also lists.
const char* kActionsPage = R"html(<!doctype html><title>Actions</title>
<a href="#top">Top</a>
<input placeholder="Search">
<button onclick="out.textContent = 'Clicked ' + (++window.clicks)">Press</button>
<p id="out">Waiting</p>
<script>window.clicks = 0;</script>)html";

// Two inputs at known places; each keeps whether its last input event was
// trusted.
const char* kFieldsPage = R"html(<!doctype html><title>Fields</title>
<style>body{margin:0} input{position:absolute;left:20px;width:200px;height:30px}</style>
<input id="a" style="top:20px"><input id="b" style="top:80px">
<script>
window.trust = {};
for (const input of document.querySelectorAll('input')) {
  input.addEventListener('input', e => { trust[input.id] = e.isTrusted; });
}
</script>)html";

// Changes at every animation frame, so that there are frames to send.
const char* kMovingPage = R"html(<!doctype html><title>Moving</title>
<style>body{margin:0} #m{position:absolute;width:40px;height:40px;background:#36c}</style>
<div id="m"></div>
<script>
let step = 0;
(function move() { m.style.left = (++step * 3 % 400) + 'px'; requestAnimationFrame(move); })();
</script>)html";

// Opens dialogs one after another as it loads, then says how it went: each
// alert holds the page until it is answered.
const char* kDialogsPage = R"html(<!doctype html><title>Dialogs</title>
<script>
window.answers = [];
for (let i = 0; i < 20; i++) alert('again ' + i);
answers.push(confirm('Sure?'), prompt('Name?', 'x'));
document.title = 'Dialogs done';
</script>)html";

// Once loaded, opens one alert after another for ever: the page's script
// never returns to its event loop.
const char* kNaggingPage = R"html(<!doctype html><title>Nagging</title>
<p>Answer me.</p>
<script>
window.asked = 0;
addEventListener('load', () => setTimeout(() => { for (;;) alert('again ' + ++asked); }));
</script>)html";

// An answer as text, for readable comparisons: "ok " and the value, or
// "error " and the text.
std::string shown(const browser::CommandAnswer& answer) {
  return answer ? "ok " + answer->dump() : "error " + answer.error().own_text();
}
std::string succeeded(const json& value) { return "ok " + value.dump(); }
std::string failed(const std::string& text) { return "error " + text; }

// Every answer given, by command id, for the test thread to wait on. Kept
// alive by the reply targets, so an answer after the test gave up is
// harmless.
class Replies : public std::enable_shared_from_this<Replies> {
 public:
  browser::ReplyFactory factory() {
    return [self = shared_from_this()](std::uint64_t id) -> browser::ReplyTarget {
      return [self, id](browser::CommandAnswer answer) { self->note(id, std::move(answer)); };
    };
  }

  // The command's answer, once it came (checking that it came once).
  browser::CommandAnswer wait(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, live_test::kDeadline, [&] { return answers_.contains(id); })) {
      return std::unexpected(base::Error::internal("test: no answer in time"));
    }
    EXPECT_EQ(answers_[id].size(), 1u) << "command " << id << " answered more than once";
    return answers_[id].front();
  }

 private:
  void note(std::uint64_t id, browser::CommandAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[id].push_back(std::move(answer));
    arrived_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::uint64_t, std::vector<browser::CommandAnswer>> answers_;
};

// One Chromium for the suite; each test has its own tab model, whose
// default page is a fixture page, and closes its off-screen browsers.
class BrowserActionsLiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new live_test::LiveChromium({{"/blank", kBlankPage},
                                         {"/article", kArticlePage},
                                         {"/other", kOtherPage},
                                         {"/actions", kActionsPage},
                                         {"/fields", kFieldsPage},
                                         {"/moving", kMovingPage},
                                         {"/dialogs", kDialogsPage},
                                         {"/nagging", kNaggingPage}});
  }
  static void TearDownTestSuite() { delete live_; }

  void SetUp() override {
    browser::BrowserOptions options;
    options.default_page = live_->url("/blank");
    // The fixture pages are on 127.0.0.1; every other refused address stays so.
    options.agent_egress = browser::agent_egress_guard([](const runtime::IpAddress& address) {
      return !address.is_loopback() && runtime::ip_is_blocked(address);
    });
    tab_model_ = browser::EmbeddedBrowser::create(events_, options);
    tab_model_->install_pane_host(std::make_shared<live_test::OffscreenOnlyPanes>(live_->host()));
  }
  void TearDown() override { tab_model_->release_chromium_engines(); }

  std::string url(const std::string& path) const { return live_->url(path); }

  // Sends one command (in the agent's group unless told otherwise) and
  // waits for its answer.
  browser::CommandAnswer command(const std::string& action, json args = nullptr,
                                 std::optional<std::string> group = kAgent) {
    const std::uint64_t id = next_id_++;
    json params{{"id", id}, {"action", action}, {"args", std::move(args)}};
    if (group) params["group"] = *group;
    browser::carry_out_browser_action(*tab_model_, params, replies_->factory());
    return replies_->wait(id);
  }

  // "eval" in the agent's group.
  browser::CommandAnswer page_value(const std::string& code) {
    return command("eval", {{"code", code}});
  }

  // Waits, through the group's "eval", until its page has loaded with that
  // title ("navigate" and "new_tab" answer when loading starts).
  bool page_loaded(const std::string& title) {
    return live_test::eventually([&] {
      const auto value = page_value("return [document.readyState, document.title]");
      return value && *value == json{"complete", title};
    });
  }

  bool has_offscreen_engine(const std::string& group) {
    return tab_model_->lock()->offscreen_engines.contains(group);
  }

  // The events of the tab snapshot sent so far (frames aside).
  std::vector<json> snapshot_events() {
    std::vector<json> snapshots;
    for (auto& [event, payload] : events_->take()) {
      if (event == browser::kBrowserEvent) snapshots.push_back(std::move(payload));
    }
    return snapshots;
  }

  static live_test::LiveChromium* live_;
  std::shared_ptr<browser::testing::RecordingEvents> events_ =
      std::make_shared<browser::testing::RecordingEvents>();
  std::shared_ptr<browser::EmbeddedBrowser> tab_model_;
  std::shared_ptr<Replies> replies_ = std::make_shared<Replies>();
  std::uint64_t next_id_ = 1;
};

live_test::LiveChromium* BrowserActionsLiveTest::live_ = nullptr;

TEST_F(BrowserActionsLiveTest, TheUsersGroupWithoutTabAnswersNoTabBeforeTheActionIsLookedAt) {
  struct Case {
    std::optional<std::string> group;
    std::string action;
  };
  const Case cases[] = {{std::nullopt, "frobnicate"},
                        {std::nullopt, "read"},
                        {std::nullopt, ""},
                        {std::string(browser::kUserGroup), "frobnicate"},
                        {std::string(browser::kUserGroup), "snapshot"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group.value_or("(no group)") + " " + c.action);
    const auto answer = command(c.action, json::object(), c.group);
    EXPECT_EQ(shown(answer), failed(kNoActiveTab));
  }
  EXPECT_TRUE(tab_model_->lock()->offscreen_engines.empty()) << "nothing was built";
}

TEST_F(BrowserActionsLiveTest, AnAgentsGroupBuildsItsBrowserAtTheDefaultPageThenNamesTheAction) {
  EXPECT_EQ(shown(command("frobnicate")), failed("unknown action: frobnicate"));
  ASSERT_TRUE(has_offscreen_engine(kAgent));
  ASSERT_TRUE(page_loaded("Blank"));
  EXPECT_EQ(*page_value("return location.pathname"), "/blank");
  // Once built, the same engine answers the next unknown action.
  const auto engine = tab_model_->lock()->offscreen_engines.at(kAgent);
  EXPECT_EQ(shown(command("", {{"x", 1}})), failed("unknown action: "));
  EXPECT_EQ(tab_model_->lock()->offscreen_engines.at(kAgent), engine);
  EXPECT_TRUE(snapshot_events().empty()) << "no tab came of it";
}

TEST_F(BrowserActionsLiveTest, RefusedSchemesAnswerBadUrlAndLoadNothing) {
  const std::vector<std::string> refused = {
      "file:///etc/passwd", "javascript:document.title='Gone'",
      "data:text/html,<title>Gone</title>", "chrome://version", "JavaScript:void(0)"};
  const std::vector<std::optional<std::string>> groups = {std::nullopt, std::string(kAgent)};
  // Without any browser: none is built for them.
  for (const auto& group : groups) {
    for (const char* action : {"new_tab", "navigate"}) {
      for (const auto& target : refused) {
        SCOPED_TRACE(group.value_or("(no group)") + " " + action + " " + target);
        EXPECT_EQ(shown(command(action, {{"url", target}}, group)), failed("bad url: " + target));
      }
    }
  }
  EXPECT_TRUE(tab_model_->lock()->offscreen_engines.empty());

  // With the group's browser on a page: the page stays.
  ASSERT_EQ(shown(command("new_tab", {{"url", url("/article")}})),
            succeeded({{"url", url("/article")}}));
  ASSERT_TRUE(page_loaded("Article"));
  ASSERT_TRUE(page_value("window.mark = 'kept'; return 1").has_value());
  for (const char* action : {"new_tab", "navigate"}) {
    for (const auto& target : refused) {
      SCOPED_TRACE(std::string(action) + " " + target);
      EXPECT_EQ(shown(command(action, {{"url", target}})), failed("bad url: " + target));
    }
  }
  EXPECT_EQ(*page_value("return [location.href, document.title, window.mark]"),
            (json{url("/article"), "Article", "kept"}));
  EXPECT_TRUE(snapshot_events().empty());
}

TEST_F(BrowserActionsLiveTest, NewTabInAHiddenGroupIsReadThereWithoutATabRecord) {
  const auto before = tab_model_->lock()->snapshot();
  // Built at the url, then navigated there by the next "new_tab".
  for (const auto& [path, title, text] :
       {std::tuple{"/article", "Article", "Opened by the agent"},
        std::tuple{"/other", "Other", "Another page entirely."}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(shown(command("new_tab", {{"url", url(path)}})), succeeded({{"url", url(path)}}));
    ASSERT_TRUE(page_loaded(title));
    const auto read = command("read", {{"trusted", true}});
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_NE((*read)["text"].get<std::string>().find(text), std::string::npos) << read->dump();
  }
  EXPECT_EQ(tab_model_->lock()->offscreen_engines.size(), 1u);
  EXPECT_EQ(tab_model_->lock()->snapshot(), before);
  EXPECT_TRUE(snapshot_events().empty());
  EXPECT_EQ(shown(command("activate_tab", {{"id", 1}})), failed("no tab 1"));
}

TEST_F(BrowserActionsLiveTest, NavigateSnapshotClickByRefThenRead) {
  EXPECT_EQ(shown(command("navigate", {{"url", url("/actions")}})),
            succeeded({{"url", url("/actions")}}));
  ASSERT_TRUE(page_loaded("Actions"));

  const auto snapshot = command("snapshot");
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().to_string();
  std::optional<std::uint64_t> press;
  std::vector<std::string> names;
  for (const auto& element : (*snapshot)["elements"]) {
    names.push_back(element["name"].get<std::string>());
    if (element["name"] == "Press") press = element["ref"].get<std::uint64_t>();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Top", "Search", "Press"}));
  if (!press) FAIL() << snapshot->dump();

  EXPECT_EQ(shown(command("click", {{"ref", *press}})), succeeded({{"ok", true}}));
  EXPECT_EQ(shown(command("click", {{"ref", 99}})),
            succeeded({{"ok", false}, {"error", "no element with ref 99"}}));
  const auto read = command("read");
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_NE((*read)["text"].get<std::string>().find("Clicked 1"), std::string::npos)
      << read->dump();
}

TEST_F(BrowserActionsLiveTest, TypeAfterAClickReachesTheInputScriptedOrTrusted) {
  ASSERT_TRUE(command("new_tab", {{"url", url("/fields")}}).has_value());
  ASSERT_TRUE(page_loaded("Fields"));
  struct Case {
    bool trusted;
    std::string input;
    double y;
    std::string text;
  };
  const Case cases[] = {{false, "a", 35, "scripted text"}, {true, "b", 95, "trusted text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto click = command("click", {{"x", 60}, {"y", c.y}, {"trusted", c.trusted}});
    ASSERT_TRUE(click.has_value()) << click.error().to_string();
    EXPECT_EQ((*click)["ok"], true) << click->dump();
    const auto typed = command("type", {{"text", c.text}, {"trusted", c.trusted}});
    ASSERT_TRUE(typed.has_value()) << typed.error().to_string();
    EXPECT_EQ((*typed)["ok"], true) << typed->dump();
    const auto focused = fmt::format(
        "return [document.activeElement.id, document.getElementById('{0}').value, trust['{0}']]",
        c.input);
    EXPECT_EQ(*page_value(focused), (json{c.input, c.text, c.trusted}));
  }
}

TEST_F(BrowserActionsLiveTest, ScreenshotIsAnImageOfTheGroupsSize) {
  // The pane's rectangle rounded, halves away from zero.
  tab_model_->lock()->pane_rect = browser::PaneRect{10, 20, 640.5, 479.4};
  ASSERT_TRUE(command("new_tab", {{"url", url("/article")}}).has_value());
  ASSERT_TRUE(page_loaded("Article"));
  const auto shot = command("screenshot");
  ASSERT_TRUE(shot.has_value()) << shot.error().to_string();
  EXPECT_EQ((*shot)["_image"]["media_type"], "image/png");
  EXPECT_TRUE((*shot)["_image"]["data"].get<std::string>().starts_with("iVBORw0KGgo"));
  EXPECT_EQ((*shot)["text"], "[screenshot of the current page, 641x479px]");
  EXPECT_EQ((*shot)["width"], 641);
  EXPECT_EQ((*shot)["height"], 479);
}

// Nobody sees an agent's page, so its dialogs are answered at once: a page
// that opens one after another does not hold the group's actions.
TEST_F(BrowserActionsLiveTest, AnAgentsPageDialogsAreAnsweredSoItsActionsAnswer) {
  ASSERT_TRUE(command("new_tab", {{"url", url("/dialogs")}}).has_value());
  ASSERT_TRUE(page_loaded("Dialogs done"));
  const auto answers = page_value("return answers.map(a => typeof a)");
  ASSERT_TRUE(answers.has_value()) << answers.error().to_string();
  EXPECT_EQ(answers->size(), 2u) << answers->dump();
  // The page is alive for every other action.
  EXPECT_TRUE(command("read").has_value());
  EXPECT_TRUE(command("screenshot").has_value());
}

// A page whose script opens dialogs without end never lets Chromium run
// anything else in it, however quickly each dialog is answered: the group's
// actions still answer, saying why they have no value.
TEST_F(BrowserActionsLiveTest, AnAgentsPageThatNeverStopsOpeningDialogsStillAnswers) {
  ASSERT_TRUE(command("new_tab", {{"url", url("/nagging")}}).has_value());
  // Values while the page loads, then the reason once it nags.
  ASSERT_TRUE(live_test::eventually([&] {
    const auto value = page_value("return document.title");
    EXPECT_TRUE(value || value.error().own_text() == kPageKeepsOpeningDialogs) << shown(value);
    return !value;
  }));
  for (const char* action : {"read", "snapshot", "eval", "screenshot"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(shown(command(action, {{"code", "return 1"}})), failed(kPageKeepsOpeningDialogs));
  }
}

// A pane 16,000 pixels square: Chromium would take far longer than an
// action may to lay out, paint and capture an agent's view of that size, so
// the view is made no larger than the screenshot's bound, and its
// screenshots say from what size they were scaled down.
TEST_F(BrowserActionsLiveTest, AScreenshotOfAHugePaneIsScaledDownAndSaysFromWhat) {
  tab_model_->lock()->pane_rect = browser::PaneRect{0, 0, 16000, 16000};
  ASSERT_TRUE(command("new_tab", {{"url", url("/article")}}).has_value());
  ASSERT_TRUE(page_loaded("Article"));
  EXPECT_EQ(*page_value("return [innerWidth, innerHeight, devicePixelRatio]"),
            (json{2560, 2560, 1}));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto shot = command("screenshot");
    ASSERT_TRUE(shot.has_value()) << shot.error().to_string();
    EXPECT_EQ((*shot)["text"],
              "[screenshot of the current page, 2560x2560px, scaled down from 16000x16000px]");
    EXPECT_EQ((*shot)["width"], 2560);
    EXPECT_EQ((*shot)["height"], 2560);
    EXPECT_TRUE((*shot)["_image"]["data"].get<std::string>().starts_with("iVBORw0KGgo"));
  }
}

TEST_F(BrowserActionsLiveTest, TheGroupsFramesReachTheInterfaceNamingTheGroup) {
  ASSERT_TRUE(command("new_tab", {{"url", url("/moving")}}).has_value());
  std::vector<json> frames;
  ASSERT_TRUE(live_test::eventually([&] {
    for (auto& [event, payload] : events_->take()) {
      EXPECT_NE(event, browser::kBrowserEvent) << payload.dump();
      if (event == browser::kBrowserFrameEvent) frames.push_back(std::move(payload));
    }
    return frames.size() >= 3;
  })) << frames.size()
      << " frames";
  for (const auto& frame : frames) {
    EXPECT_EQ(frame["group"], kAgent);
    EXPECT_EQ(frame["width"], 1024);
    EXPECT_EQ(frame["height"], 768);
    EXPECT_TRUE(frame["data"].get<std::string>().starts_with("/9j/")) << "a JPEG";
  }
}

// A Chromium of its own, since this test kills it.
class ChromiumDeathLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser::BrowserOptions options;
    options.default_page = live_.url("/blank");
    options.agent_egress = browser::agent_egress_guard([](const runtime::IpAddress& address) {
      return !address.is_loopback() && runtime::ip_is_blocked(address);
    });
    tab_model_ = browser::EmbeddedBrowser::create(events_, options);
    tab_model_->install_pane_host(std::make_shared<live_test::OffscreenOnlyPanes>(live_.host()));
  }
  void TearDown() override { tab_model_->release_chromium_engines(); }

  browser::CommandAnswer command(const std::string& action, json args = nullptr) {
    const std::uint64_t id = next_id_++;
    json params{{"id", id}, {"action", action}, {"args", std::move(args)}, {"group", kAgent}};
    browser::carry_out_browser_action(*tab_model_, params, replies_->factory());
    return replies_->wait(id);
  }
  bool page_loaded(const std::string& title) {
    return live_test::eventually([&] {
      const auto value =
          command("eval", {{"code", "return [document.readyState, document.title]"}});
      return value && *value == json{"complete", title};
    });
  }

  live_test::LiveChromium live_{
      {{"/blank", kBlankPage}, {"/article", kArticlePage}, {"/other", kOtherPage}}};
  std::shared_ptr<browser::testing::RecordingEvents> events_ =
      std::make_shared<browser::testing::RecordingEvents>();
  std::shared_ptr<browser::EmbeddedBrowser> tab_model_;
  std::shared_ptr<Replies> replies_ = std::make_shared<Replies>();
  std::uint64_t next_id_ = 1;
};

// Chromium killed under an agent's page: the page is gone and says so, and
// the next need starts Chromium again, where the agent goes on working.
TEST_F(ChromiumDeathLiveTest, AfterChromiumIsKilledTheNextTabStartsItAgain) {
  ASSERT_TRUE(command("new_tab", {{"url", live_.url("/article")}}).has_value());
  ASSERT_TRUE(page_loaded("Article"));
  const auto killed = live_.host().pid();
  ASSERT_TRUE(killed.has_value());
  ASSERT_EQ(::kill(*killed, SIGKILL), 0);
  ASSERT_TRUE(live_test::eventually([&] { return !live_.host().is_started(); }));

  // An action on the dead one's page says it is gone.
  EXPECT_EQ(shown(command("read")), failed("the browser tab is gone \xe2\x80\x94 open a new tab"));

  EXPECT_EQ(shown(command("new_tab", {{"url", live_.url("/other")}})),
            succeeded({{"url", live_.url("/other")}}));
  ASSERT_TRUE(live_.host().is_started());
  EXPECT_NE(live_.host().pid(), killed);
  ASSERT_TRUE(page_loaded("Other"));
  const auto read = command("read");
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_NE((*read)["text"].get<std::string>().find("Another page entirely."), std::string::npos)
      << read->dump();
  const auto shot = command("screenshot");
  ASSERT_TRUE(shot.has_value()) << shot.error().to_string();
  EXPECT_EQ((*shot)["width"], 1024);
}

// Stands at an address the agents' guard refuses (127.0.0.2: the guard of
// these tests opens 127.0.0.1 alone, where the fixture pages are): counts
// the connections that reach it and answers each with a page of its own.
class PrivateListener {
 public:
  static constexpr const char* kPage = "<!doctype html><title>Private</title><p>private secret</p>";

  PrivateListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7f000002);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.2";
      return;
    }
    port_ = ntohs(address.sin_port);
    server_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
  }
  ~PrivateListener() {
    server_.request_stop();
    if (server_.joinable()) server_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.2:" + std::to_string(port_) + path;
  }
  int connections() const { return connections_.load(); }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      // Wakes now and then to see whether the test is over.
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections_;
      answer(client);
      ::close(client);
    }
  }
  static void answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 2000) <= 0) return;
      const ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }

    const std::string body = kPage;
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)::send(client, response.data(), response.size(), MSG_NOSIGNAL);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::jthread server_;
};

// An agent's pages reach no address the guard refuses, whoever sends them
// there: the page itself, the agent's click or script, a redirect, or a
// request of the page for an image or data.
class AgentEgressLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser::BrowserOptions options;
    options.default_page = live_.url("/blank");
    options.agent_egress = browser::agent_egress_guard([](const runtime::IpAddress& address) {
      return address != boost::asio::ip::make_address("127.0.0.1") &&
             runtime::ip_is_blocked(address);
    });
    tab_model_ = browser::EmbeddedBrowser::create(events_, options);
    tab_model_->install_pane_host(std::make_shared<live_test::OffscreenOnlyPanes>(live_.host()));
  }
  void TearDown() override { tab_model_->release_chromium_engines(); }

  static live_test::PageTable pages(const PrivateListener& listener) {
    const std::string target = listener.url("/");
    const std::string quoted = json(target).dump();
    return {
        {"/blank", kBlankPage},
        {"/meta", "<!doctype html><title>Meta</title><meta http-equiv=refresh content=\"0;url=" +
                      target + "\">"},
        {"/script",
         "<!doctype html><title>Script</title><script>addEventListener('load', () => "
         "setTimeout(() => { location.href = " +
             quoted + "; }));</script>"},
        {"/form", "<!doctype html><title>Form</title><form method=post action=\"" + target +
                      "\"><input name=q value=x></form><script>addEventListener('load', () => "
                      "setTimeout(() => document.forms[0].submit()));</script>"},
        {"/link", "<!doctype html><title>Link</title><style>body{margin:0}</style><a href=\"" +
                      target +
                      "\" style=\"position:absolute;left:0;top:0;width:300px;height:100px;"
                      "display:block\">Go on</a>"},
        {"/fetching",
         "<!doctype html><title>Fetching</title><img id=i src=\"" + listener.url("/pixel.png") +
             "\"><script>window.outcome = {};"
             "i.onload = () => outcome.img = 'loaded'; i.onerror = () => outcome.img = 'refused';"
             "fetch(" +
             json(listener.url("/data")).dump() +
             ").then(() => outcome.fetch = 'loaded', () => outcome.fetch = 'refused');</script>"},
    };
  }

  browser::CommandAnswer command(const std::string& action, json args = nullptr) {
    const std::uint64_t id = next_id_++;
    json params{{"id", id}, {"action", action}, {"args", std::move(args)}, {"group", kAgent}};
    browser::carry_out_browser_action(*tab_model_, params, replies_->factory());
    return replies_->wait(id);
  }
  bool page_reaches(const std::string& code, const json& wanted) {
    return live_test::eventually([&] {
      const auto value = command("eval", {{"code", code}});
      return value && *value == wanted;
    });
  }
  bool page_loaded(const std::string& title) {
    return page_reaches("return [document.readyState, document.title]", json{"complete", title});
  }
  // The group's page is Chromium's page for a load that failed.
  // Waits until the group's browser refused a request for the listener.
  static bool request_refused(const tavolen::testing::CapturedLog& log) {
    return live_test::eventually([&] {
      for (const auto& line : log.lines()) {
        if (line.find("chromium: request refused: blocked egress to private address "
                      "(127.0.0.2)") != std::string::npos) {
          return true;
        }
      }
      return false;
    });
  }
  std::string page_text() {
    const auto read = command("read");
    return read ? read->value("text", "") : "(no text: " + read.error().own_text() + ")";
  }

  PrivateListener listener_;
  live_test::LiveChromium live_{pages(listener_),
                                [this](const tavolen::testing::ReceivedRequest& request)
                                    -> std::optional<tavolen::testing::ScriptedResponse> {
                                  if (request.target != "/redirect") return std::nullopt;
                                  auto moved = tavolen::testing::ScriptedResponse::with_body(
                                      302, "", "text/plain");
                                  moved.headers.emplace_back("Location", listener_.url("/"));
                                  return moved;
                                }};
  std::shared_ptr<browser::testing::RecordingEvents> events_ =
      std::make_shared<browser::testing::RecordingEvents>();
  std::shared_ptr<browser::EmbeddedBrowser> tab_model_;
  std::shared_ptr<Replies> replies_ = std::make_shared<Replies>();
  std::uint64_t next_id_ = 1;
};

TEST_F(AgentEgressLiveTest, NoWayOfTheAgentsPagesReachesARefusedAddress) {
  struct Case {
    std::string name;
    std::string page;
    std::function<void()> then;  // what the agent does on the page, if anything
  };
  const Case cases[] = {
      {"meta refresh", "/meta", nullptr},
      {"script redirect", "/script", nullptr},
      {"form submission", "/form", nullptr},
      {"HTTP redirect", "/redirect", nullptr},
      {"link clicked by ref", "/link",
       [&] {
         ASSERT_TRUE(page_loaded("Link"));
         const auto snapshot = command("snapshot");
         ASSERT_TRUE(snapshot.has_value()) << snapshot.error().to_string();
         ASSERT_EQ((*snapshot)["elements"].size(), 1u) << snapshot->dump();
         EXPECT_TRUE(command("click", {{"ref", (*snapshot)["elements"][0]["ref"]}}).has_value());
       }},
      {"link clicked with trusted input", "/link",
       [&] {
         ASSERT_TRUE(page_loaded("Link"));
         EXPECT_TRUE(command("click", {{"x", 50}, {"y", 50}, {"trusted", true}}).has_value());
       }},
      {"the agent's script", "/blank",
       [&] {
         ASSERT_TRUE(page_loaded("Blank"));
         EXPECT_TRUE(command("eval", {{"code", "location = " + json(listener_.url("/")).dump() +
                                                   "; return 1"}})
                         .has_value());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tavolen::testing::CapturedLog log;
    ASSERT_EQ(shown(command("navigate", {{"url", live_.url(c.page)}})),
              succeeded({{"url", live_.url(c.page)}}));
    if (c.then) c.then();
    EXPECT_TRUE(request_refused(log));
    EXPECT_EQ(page_text().find("private secret"), std::string::npos);
    EXPECT_EQ(listener_.connections(), 0);
  }

  // The page's own image and fetch are refused, and the page goes on.
  const tavolen::testing::CapturedLog log;
  ASSERT_TRUE(command("navigate", {{"url", live_.url("/fetching")}}).has_value());
  EXPECT_TRUE(request_refused(log));
  EXPECT_TRUE(page_reaches("return outcome", json{{"fetch", "refused"}, {"img", "refused"}}));
  EXPECT_EQ(listener_.connections(), 0);

  // Asked directly, the address is refused before anything loads.
  EXPECT_EQ(shown(command("navigate", {{"url", listener_.url("/")}})),
            failed("blocked egress to private address (127.0.0.2)"));
  EXPECT_EQ(listener_.connections(), 0);
}

// What the user approved opens, with the page's own requests to it.
TEST_F(AgentEgressLiveTest, AnAddressTheUserApprovedOpensForTheAgentsPage) {
  const std::string mark(runtime::kPrivateAddressApproved);
  ASSERT_EQ(shown(command("navigate", {{"url", listener_.url("/")}, {mark, true}})),
            succeeded({{"url", listener_.url("/")}}));
  ASSERT_TRUE(page_loaded("Private"));
  EXPECT_NE(page_text().find("private secret"), std::string::npos);
  EXPECT_TRUE(page_reaches(
      "return fetch('/again').then(r => r.text()).then(t => t.includes('private secret'))", true));
  EXPECT_GE(listener_.connections(), 2);
}

}  // namespace
}  // namespace tavolen::app::chromium::live_actions
