/*
 * Runs the application's command table end to end: each test dispatches commands by name with JSON
 * arguments and checks the answer, the state left behind and what the desktop was asked to do. A
 * Resolver fulfils a promise with the answer, and the fixture's helpers wait on the matching
 * future, so synchronous and asynchronous commands are tested alike. Tests that need the core call
 * link_core, which starts a link and registers its client with the shell state; the others check
 * what commands do without one.
 */
#include "app/shell/shell_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/browser/testing/recording_panes.h"
#include "app/shell/core_commands.h"
#include "core/link/start_core_link.h"
#include "core/testing/link_stop.h"
#include "runtime/runtime.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"

namespace tavolen::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::fixed_env;
using testing::TempDir;

// What a command's Resolver was called with: `value` holds the result when `ok` is true and the
// rejection, usually a text, when it is false.
struct Answer {
  bool ok = false;
  json value;
};

// A desktop that records what the commands asked of it.
class RecordingDesktop : public DesktopHost {
 public:
  void emit(std::string event, json payload) override {
    events.emplace_back(std::move(event), std::move(payload));
  }
  void show_main_window() override { ++shown; }
  void restart() override { ++restarts; }
  void pick_folder(std::string title,
                   std::function<void(std::optional<std::string>)> done) override {
    // The callback runs before this returns, so a pick command can be answered without a dialog.
    // `next_pick` is copied, not consumed: it serves later picks too until a test changes or
    // resets it.
    picker_titles.push_back(title);
    done(next_pick);
  }
  void pick_items(std::function<void(std::optional<std::vector<std::string>>)> done) override {
    // Reports that nothing was picked, whatever the test set in `next_pick`.
    done(std::nullopt);
  }
  void show_error(std::string title, std::string message) override {
    errors.emplace_back(std::move(title), std::move(message));
  }

  // Event names with their payloads, oldest first, so back() is the latest state sent to the page.
  std::vector<std::pair<std::string, json>> events;
  std::vector<std::string> picker_titles;
  std::vector<std::pair<std::string, std::string>> errors;
  // The folder the next pick_folder call reports; empty stands for a picker closed without a
  // choice, which vault_pick_folder answers with null.
  std::optional<std::string> next_pick;
  int shown = 0;
  int restarts = 0;
};

// Gives each test a fresh shell state, command table and pair of temporary folders, so nothing set
// in one test, such as the chosen vault folder, reaches another.
class CommandTableTest : public ::testing::Test {
 protected:
  // HOME is the one variable in the environment the vault settings see, and it points into a
  // temporary folder. The default vault path therefore falls under that folder and not under the
  // home of whoever runs the tests.
  CommandTableTest()
      : runtime_(2),
        desktop_(std::make_shared<RecordingDesktop>()),
        state_(runtime_.executor(), desktop_,
               VaultSettings(fixed_env({{"HOME", home_.path().native()}}))) {}

  // Invokes the command and waits (a few seconds at most) for its answer;
  // none when it gave none.
  std::optional<Answer> invoke(std::string_view name, const json& args = json::object()) {
    // On a timeout the future is dropped, but the promise lives on in the resolver, so an answer
    // that comes later is harmless.
    auto answer = start(name, args);
    if (answer.wait_for(5s) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

  // Invokes the command; its answer comes through the future.
  std::future<Answer> start(std::string_view name, const json& args = json::object()) {
    // Shared between this call and the resolver's lambda, because an asynchronous command answers
    // after start has returned. A promise takes one value: a command that answered twice would
    // make set_value throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    const bool handled = commands_.dispatch(name, args, Resolver([promise](bool ok, json v) {
                                              promise->set_value({ok, std::move(v)});
                                            }));
    EXPECT_TRUE(handled) << name;
    return answer;
  }

  // The answer once it came (a few seconds at most); a refusal when none came.
  static Answer settled(std::future<Answer>& answer) {
    // The future is taken by reference but get() empties it, so a future can be settled once. The
    // wait is bounded so that a lost answer fails the test instead of hanging it.
    if (answer.wait_for(5s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer came";
      return Answer{false, nullptr};
    }
    return answer.get();
  }

  // The answer of an invocation that must answer; a failure and a
  // refusal when none came.
  Answer answered(std::string_view name, const json& args = json::object()) {
    auto answer = invoke(name, args);
    if (!answer) {
      ADD_FAILURE() << name << " gave no answer";
      return Answer{false, nullptr};
    }
    return std::move(*answer);
  }

  // The rejection text of an invocation that must reject.
  std::string rejection(std::string_view name, const json& args = json::object()) {
    // The text is returned even when a check fails, so the caller's comparison shows what came
    // instead. A command that wrongly succeeds fails here and yields its result as text, and a
    // value that is not a string is dumped as JSON.
    const auto answer = invoke(name, args);
    if (!answer) return "(no answer)";
    EXPECT_FALSE(answer->ok) << answer->value.dump();
    return answer->value.is_string() ? answer->value.get<std::string>() : answer->value.dump();
  }

  // Starts a core link on the fixture's runtime, blocks until it stands and registers its client,
  // which also releases the uses that were waiting for one. FAIL and ASSERT return from this
  // function alone, so after a failure the calling test still runs on without a client.
  void link_core() {
    core::service::BootSettings settings;
    settings.data_dir = data_.path();
    // Derived from data_dir before `settings` is moved into start_link below; both paths stay
    // inside the temporary folder.
    settings.agent_mailbox_root = settings.data_dir / "acp";
    auto linked = runtime_.block_on(start_link(runtime_.executor(), std::move(settings),
                                               link_stop_.pump(runtime_.executor()),
                                               link_stop_.around_serve()));
    // There are two layers to unwrap: the optional is empty when no result came at all, and the
    // expected inside it holds either the client or the core's error. Hence the double dereference
    // at the registration.
    if (!linked) FAIL() << "the core link did not start";
    ASSERT_TRUE(linked->has_value()) << linked->error().to_string();
    state_.register_core_client(std::move(**linked));
  }

  // A coroutine that takes its parameters by value, so they live in its frame and stay valid while
  // it is suspended; references could outlive what they refer to.
  static runtime::Awaitable<std::optional<std::expected<client::CoreClient, core::Error>>>
  start_link(runtime::Executor executor, core::service::BootSettings settings,
             core::link::NotificationPump pump, core::link::ServeWrapper around_serve) {
    auto starting = core::link::start_core_link(executor, nullptr, std::move(settings),
                                                std::move(pump), std::move(around_serve));
    co_return co_await std::move(starting);
  }

  // Members are built from top to bottom and destroyed in reverse, and the order here matters.
  // `home_` must exist before `state_`, whose settings read its path, and both folders are removed
  // only after the runtime is gone.
  TempDir home_;
  TempDir data_;
  // Comes before `state_`, which is built with this runtime's executor, and so is still there when
  // the state is destroyed.
  runtime::Runtime runtime_;
  testing::LinkStop link_stop_;  // destroyed after the state and its client
  std::shared_ptr<RecordingDesktop> desktop_;
  ShellState state_;
  // Declared last because its initializer needs a finished `state_`; it is also destroyed first,
  // while the state its handlers refer to still exists.
  CommandTable commands_ = shell_commands(state_);
};

// Pins the size of the table and the order of its synchronous commands: one of the core's, four of
// the vault's and four of the terminals' make nine. Adding, removing or moving a command, or
// changing its kind, has to be matched here.
TEST_F(CommandTableTest, ThirtyTwoCommandsNineOfThemSynchronous) {
  const auto commands = commands_.commands();
  EXPECT_EQ(commands.size(), 32u);
  std::vector<std::string_view> sync;
  for (const auto& command : commands) {
    if (command.kind == CommandKind::Sync) sync.push_back(command.name);
    // Compares addresses, not names: find must lead to the very entry being listed. A name bound
    // twice would fail, since a lookup gives one entry and the other would not match it.
    EXPECT_EQ(commands_.find(command.name), &command);
  }
  EXPECT_EQ(sync, (std::vector<std::string_view>{
                      "client_subscribe_notifications", "vault_config_get", "vault_config_set",
                      "vault_restart", "vault_open_in_new_window", "terminal_open",
                      "terminal_input", "terminal_resize", "terminal_close"}));
}

// Names match exactly, so a capital letter or a trailing space is enough to miss. "initialize" is
// a method of the core, reached through client_send_request, and not a command itself. An
// unhandled name makes dispatch return false and leaves the resolver uncalled.
TEST_F(CommandTableTest, NamesOutsideTheTableAreNotHandled) {
  for (const std::string_view name : {"Browser_tabs", "browser_tabs ", "", "initialize"}) {
    EXPECT_FALSE(commands_.dispatch(
        name, json::object(), Resolver([](bool, const json&) { ADD_FAILURE() << "answered"; })))
        << name;
  }
}

TEST_F(CommandTableTest, IllTypedOrMissingArgumentsAreRejectedBeforeTheHandler) {
  // One bad call and the full rejection text it must get. The texts are compared whole, so any
  // change of wording shows up here.
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  // A struct argument may also come as an array of its fields in order. For a Notion page, which
  // has two, ["abc"] is rejected with length 1 and ["abc", "Title", "more"] with length 3, while
  // ["1", "a", 3] for a Google file fails on its third field, mimeType. json::array is spelled out
  // in such rows because nlohmann's braces can turn nested pairs into an object.
  const Case cases[] = {
      {"vault_open_in_new_window", json::object(),
       "invalid args `vault` for command `vault_open_in_new_window`: command "
       "vault_open_in_new_window missing required key vault"},
      {"vault_config_set",
       {{"path", nullptr}},
       "invalid args `path` for command `vault_config_set`: expected a string, found null"},
      {"client_send_request",
       {{"method", 7}},
       "invalid args `method` for command `client_send_request`: expected a string, found a "
       "non-negative integer"},
      {"browser_sync",
       {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"visible", "yes"}},
       "invalid args `visible` for command `browser_sync`: expected a boolean, found a string"},
      {"browser_new_tab",
       {{"url", 3}},
       "invalid args `url` for command `browser_new_tab`: expected a string or null, found a "
       "non-negative integer"},
      {"onboarding_import_paths",
       {{"paths", {"/a", 2}}},
       "invalid args `paths` for command `onboarding_import_paths`: expected an array of strings, "
       "found an array"},
      {"editor_read_dropped_image",
       {{"path", json::array()}},
       "invalid args `path` for command `editor_read_dropped_image`: expected a string, found an "
       "array"},
      {"onboarding_read_text_preview",
       {{"path", "/a"}},
       "invalid args `maxBytes` for command `onboarding_read_text_preview`: command "
       "onboarding_read_text_preview missing required key maxBytes"},
      {"onboarding_notion_auth",
       {{"params", json::object()}},
       "invalid args `params` for command `onboarding_notion_auth`: missing field `clientId`"},
      {"onboarding_google_pick_files",
       {{"params", {{"clientId", "a"}, {"clientSecret", 5}}}},
       "invalid args `params` for command `onboarding_google_pick_files`: invalid type: a "
       "non-negative integer, expected a string for `clientSecret`"},
      {"onboarding_import_google_files",
       {{"accessToken", "t"}, {"files", {{{"id", "1"}, {"name", "a"}}}}},
       "invalid args `files` for command `onboarding_import_google_files`: missing field "
       "`mimeType`"},
      {"onboarding_import_notion_pages",
       {{"accessToken", "t"}, {"pages", json::array({json::array({"abc"})})}},
       "invalid args `pages` for command `onboarding_import_notion_pages`: invalid length 1, "
       "expected struct NotionPageSelection with 2 elements"},
      {"onboarding_import_notion_pages",
       {{"accessToken", "t"}, {"pages", json::array({json::array({"abc", "Title", "more"})})}},
       "invalid args `pages` for command `onboarding_import_notion_pages`: invalid length 3, "
       "expected fewer elements in array"},
      {"onboarding_google_pick_files",
       {{"params", json::array({"id"})}},
       "invalid args `params` for command `onboarding_google_pick_files`: invalid length 1, "
       "expected struct GoogleAuthParams with 2 elements"},
      {"onboarding_import_google_files",
       {{"accessToken", "t"}, {"files", json::array({json::array({"1", "a", 3})})}},
       "invalid args `files` for command `onboarding_import_google_files`: invalid type: a "
       "non-negative integer, expected a string for `mimeType`"},
      {"onboarding_import_notion_pages",
       {{"accessToken", "t"}, {"pages", "p"}},
       "invalid args `pages` for command `onboarding_import_notion_pages`: expected a sequence, "
       "found a string"},
      {"onboarding_import_notion_pages",
       {{"pages", json::array()}},
       "invalid args `accessToken` for command `onboarding_import_notion_pages`: command "
       "onboarding_import_notion_pages missing required key accessToken"},
  };
  for (const auto& c : cases) {
    // All rows share one check, so the trace tells which command and arguments a failure belongs
    // to.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(rejection(c.command, c.args), c.text);
  }
}

// No pane host is installed here, so the commands that need one are refused while those that only
// touch the tab state still work.
TEST_F(CommandTableTest, BrowserCommandsBeforeChromiumStarted) {
  struct Case {
    const char* command;
    json args;
    bool ok;
    json value;  // the result, or the rejection text
  };
  // The full answer with no tabs: `active` is 0 when none is active, and the visible group already
  // has a default although no call has set one.
  const json empty_tabs = {{"kind", "tabs"},
                           {"active", 0},
                           {"visibleGroup", "agent:root/browser"},
                           {"activeByGroup", json::object()},
                           {"tabs", json::array()}};
  const json hidden = {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}, {"visible", false}};
  const json shown = {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}, {"visible", true}};
  const Case cases[] = {
      {"browser_tabs", json::object(), true, empty_tabs},
      {"browser_new_tab", json::object(), false, "Chromium is not available yet"},
      {"browser_new_tab", {{"url", "nope"}}, false, "Chromium is not available yet"},
      {"browser_sync", shown, false, "Chromium is not available yet"},
      {"browser_sync", hidden, true, nullptr},
      {"browser_navigate", {{"url", "example.com"}}, false, "bad url: example.com"},
      {"browser_navigate", {{"url", "https://a.test/"}}, false, "no active tab"},
      {"browser_nav_action", {{"action", "back"}}, false, "no active tab"},
      {"browser_nav_action", {{"action", "stop"}}, false, "unknown nav action: stop"},
      {"browser_close_tab", {{"id", 1}}, true, nullptr},
      {"browser_activate_tab", {{"id", 1}}, true, nullptr},
      {"browser_set_visible_group", {{"group", "agent:7/browser"}}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const auto answer = invoke(c.command, c.args);
    if (!answer) FAIL() << "answer has no value";
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->value, c.value);
  }
  // Calls that succeed without changing any tab must not send the page a tabs event.
  EXPECT_TRUE(desktop_->events.empty());
}

TEST_F(CommandTableTest, BrowserCommandsDriveTheInstalledPanes) {
  const auto panes = std::make_shared<browser::testing::RecordingPanes>();
  // Must come before the first visible sync, which is refused while there is no pane host.
  state_.browser().install_pane_host(panes);
  const json shown = {{"x", 1}, {"y", 2}, {"width", 800}, {"height", 600}, {"visible", true}};
  // A visible sync with no tabs opens the first one by itself, with id 1. The browser_new_tab
  // below therefore gets id 2.
  const auto synced = invoke("browser_sync", shown);
  if (!synced) FAIL() << "synced has no value";
  EXPECT_TRUE(synced->ok) << synced->value.dump();
  const auto opened = invoke("browser_new_tab", {{"url", "http://127.0.0.1:9/two"}});
  if (!opened) FAIL() << "opened has no value";
  EXPECT_TRUE(opened->ok) << opened->value.dump();
  EXPECT_TRUE(answered("browser_activate_tab", {{"id", 1}}).ok);
  EXPECT_TRUE(answered("browser_navigate", {{"url", "http://127.0.0.1:9/three"}}).ok);
  // The navigation went to tab 1 because it had been activated again; without that it would have
  // gone to tab 2, the one opened last.
  EXPECT_EQ(panes->engine(1)->calls(),
            std::vector<std::string>{"navigate http://127.0.0.1:9/three"});
  EXPECT_TRUE(answered("browser_close_tab", {{"id", 2}}).ok);

  const auto tabs = invoke("browser_tabs");
  if (!tabs) FAIL() << "tabs has no value";
  EXPECT_EQ(tabs->value["active"], 1);
  // Stops the test unless tab 2 is gone and one tab is left; reading entry 0 of an empty const
  // array would be undefined.
  ASSERT_EQ(tabs->value["tabs"].size(), 1u);
  // The first tab opened the production default page (nothing loads here).
  EXPECT_EQ(tabs->value["tabs"][0]["url"], std::string(browser::kDefaultPage));
  // Guards the back() calls below, which are undefined on an empty vector. The last event must
  // carry the same object browser_tabs answers with, so a page that follows events and one that
  // asks see the same tabs.
  ASSERT_FALSE(desktop_->events.empty());
  EXPECT_EQ(desktop_->events.back().first, "tavolen://browser");
  EXPECT_EQ(desktop_->events.back().second, tabs->value);
}

// The answer is the name of the event to listen for, and it is the same on each call. No core is
// linked here, which shows that neither subscribing nor dev_worktree_info needs one.
TEST_F(CommandTableTest, SubscribingNamesTheEventEveryTimeAndStartsNothing) {
  for (int i = 0; i < 2; ++i) {
    const auto answer = invoke("client_subscribe_notifications");
    if (!answer) FAIL() << "answer has no value";
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, "tavolen://notification");
  }
  EXPECT_TRUE(desktop_->events.empty());
  const auto info = invoke("dev_worktree_info");
  if (!info) FAIL() << "info has no value";
  EXPECT_TRUE(info->ok);
  EXPECT_TRUE(info->value.is_null());
}

// expect_core_client was not called, so no client is on its way and the calls are refused instead
// of being held.
TEST_F(CommandTableTest, CoreCommandsWaitForTheRegisteredClient) {
  EXPECT_EQ(rejection("app_initialize"),
            "state `state` of command `app_initialize` is not registered: the core client is not "
            "ready");
  EXPECT_EQ(rejection("client_send_request", {{"method", "initialize"}, {"params", nullptr}}),
            "state `state` of command `client_send_request` is not registered: the core client "
            "is not ready");
}

// The window loads its page while the core boots: the page's first calls
// may come before the link stands.
TEST_F(CommandTableTest, CoreCommandsMadeWhileTheLinkIsExpectedWaitAndThenSucceed) {
  // Has to precede the calls: it is what makes the state hold them until a client is registered or
  // given up, where otherwise they would be refused.
  state_.expect_core_client();
  auto initialized = start("app_initialize");
  auto requested = start("client_send_request", {{"method", "initialize"},
                                                 {"params", {{"clientInfo", {{"name", "page"}}}}}});
  // Nothing can answer them before the client is registered.
  EXPECT_EQ(initialized.wait_for(0s), std::future_status::timeout);
  // A wait of 0s only polls, so this checks that the call is still open without slowing the test.
  EXPECT_EQ(requested.wait_for(0s), std::future_status::timeout);
  link_core();
  const Answer identity = settled(initialized);
  ASSERT_TRUE(identity.ok) << identity.value.dump();
  EXPECT_EQ(identity.value,
            (json{{"name", "tavolen-app"}, {"version", "0.1.0"}, {"protocolVersion", 1}}));
  // The page's own request was held as well, and its params reached the core intact once the link
  // stood.
  const Answer relayed = settled(requested);
  ASSERT_TRUE(relayed.ok) << relayed.value.dump();
  EXPECT_EQ(relayed.value["serverInfo"]["name"], "tavolen-app");
  // Once registered, a call goes straight on.
  const auto again = invoke("app_initialize");
  if (!again) FAIL() << "no answer after the registration";
  EXPECT_TRUE(again->ok) << again->value.dump();
}

TEST_F(CommandTableTest, CoreCommandsWaitingForALinkThatFailedAreRefused) {
  state_.expect_core_client();
  auto initialized = start("app_initialize");
  auto requested = start("client_send_request", {{"method", "initialize"}, {"params", nullptr}});
  EXPECT_EQ(initialized.wait_for(0s), std::future_status::timeout);
  // Ends the wait without a client: the held calls are run with none and each is refused under its
  // own command's name.
  state_.abandon_core_client();
  const std::string not_ready = "is not registered: the core client is not ready";
  const Answer first = settled(initialized);
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.value, "state `state` of command `app_initialize` " + not_ready);
  const Answer second = settled(requested);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, "state `state` of command `client_send_request` " + not_ready);
  // Later calls are refused at once, as without a link.
  EXPECT_EQ(rejection("app_initialize"), "state `state` of command `app_initialize` " + not_ready);
}

TEST_F(CommandTableTest, UsesThatWaitedForTheClientRunInOrderBeforeLaterOnes) {
  state_.expect_core_client();
  std::vector<std::string> order;
  // Makes a use that records its name, marked when it is run without a client. The name is copied
  // into it because the use may run long after this call, while `order` outlives them all.
  auto note = [&order](const std::string& name) {
    return [&order, name](const std::optional<client::CoreClient>& client) {
      order.push_back(name + (client ? "" : " without client"));
    };
  };
  // "first" and "second" are waiting when the client is registered. While "first" runs it hands in
  // "third", and a client already exists by then, yet "third" has to line up behind "second"
  // instead of running on the spot.
  state_.with_core_client([&](const std::optional<client::CoreClient>& client) {
    note("first")(client);
    // Comes while the waiting ones run: it must not overtake them.
    state_.with_core_client(note("third"));
  });
  state_.with_core_client(note("second"));
  // Nothing has run so far: both uses are held because a client is expected but not registered.
  EXPECT_TRUE(order.empty());
  link_core();  // the waiting uses run in the registration, on this thread
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  state_.with_core_client(note("fourth"));
  // With the queue empty again, a use runs inside with_core_client itself, so its note is there as
  // soon as the call returns.
  EXPECT_EQ(order.back(), "fourth");
}

TEST_F(CommandTableTest, InitializeRelaysTheCoresIdentity) {
  // app_initialize takes no arguments from the page and relays the core's answer, here including
  // the protocol version.
  link_core();
  for (int i = 0; i < 2; ++i) {  // nothing is kept: the second call asks again
    const auto answer = invoke("app_initialize");
    if (!answer) FAIL() << "answer has no value";
    ASSERT_TRUE(answer->ok) << answer->value.dump();
    EXPECT_EQ(answer->value,
              (json{{"name", "tavolen-app"}, {"version", "0.1.0"}, {"protocolVersion", 1}}));
  }
}

TEST_F(CommandTableTest, RequestsCarryTheCoresResultOrItsErrorText) {
  link_core();
  const auto initialized =
      invoke("client_send_request",
             {{"method", "initialize"}, {"params", {{"clientInfo", {{"name", "page"}}}}}});
  if (!initialized) FAIL() << "initialized has no value";
  ASSERT_TRUE(initialized->ok) << initialized->value.dump();
  EXPECT_EQ(initialized->value["serverInfo"]["name"], "tavolen-app");
  // Without a version the core agrees none, and the answer says so.
  EXPECT_FALSE(initialized->value.contains("protocolVersion"));

  // An error from the core becomes a single text made of its code and message. -32601 is
  // JSON-RPC's code for an unknown method and -32602 the one for invalid params.
  EXPECT_EQ(rejection("client_send_request", {{"method", "threads/list"}, {"params", nullptr}}),
            "rpc error -32601: Method not found: threads/list");
  // Absent params are passed on as null.
  EXPECT_EQ(rejection("client_send_request", {{"method", "spaces/lists"}}),
            "rpc error -32601: Method not found: spaces/lists");
  // The method exists but its params do not fit: the core's own message about the field comes
  // through unchanged.
  EXPECT_EQ(
      rejection("client_send_request", {{"method", "initialize"}, {"params", {{"clientInfo", 5}}}}),
      "rpc error -32602: invalid type: integer `5`, expected struct ClientInfo");
}

// Follows the vault folder from its default under the temporary HOME to one that was set. With no
// other variable in the environment, `envOverride` is false.
TEST_F(CommandTableTest, VaultConfigurationCommands) {
  const auto view = invoke("vault_config_get");
  if (!view) FAIL() << "view has no value";
  EXPECT_EQ(view->value["current"], (home_.path() / ".local/share/Tavolen").native());
  EXPECT_EQ(view->value["envOverride"], false);

  // A path that is not an existing folder is rejected, so the call after it uses a temporary
  // folder that does exist.
  EXPECT_EQ(rejection("vault_config_set", {{"path", "/no/such/folder"}}),
            "Not a folder: /no/such/folder");
  const auto chosen = invoke("vault_config_set", {{"path", data_.path().native()}});
  if (!chosen) FAIL() << "chosen has no value";
  EXPECT_TRUE(chosen->ok);
  EXPECT_TRUE(chosen->value.is_null());
  // The new folder shows up in the configuration at once, with no restart in between.
  EXPECT_EQ(answered("vault_config_get").value["current"], data_.path().native());

  desktop_->next_pick = "/picked";
  EXPECT_EQ(answered("vault_pick_folder").value, "/picked");
  // An empty pick counts as a normal answer, null, and not as a rejection. The picker was still
  // opened, so its title is recorded twice.
  desktop_->next_pick.reset();
  EXPECT_TRUE(answered("vault_pick_folder").value.is_null());
  EXPECT_EQ(desktop_->picker_titles,
            (std::vector<std::string>{"Choose a vault folder", "Choose a vault folder"}));
}

// Dispatches directly because invoke would wait for an answer, and this command gives none. It is
// synchronous, so the restart has been counted by the time dispatch returns.
TEST_F(CommandTableTest, RestartGetsNoAnswer) {
  bool answered = false;
  EXPECT_TRUE(commands_.dispatch("vault_restart", json::object(),
                                 Resolver([&](bool, const json&) { answered = true; })));
  EXPECT_EQ(desktop_->restarts, 1);
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace tavolen::app
