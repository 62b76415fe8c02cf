/*
 * Commands go through carry_out_browser_action against a tab model whose engines record what they
 * are asked to do, and the answers, the recorded calls and the model's state are compared. `act`
 * builds a command and hands it to `run`, which collects the answers in a local list and gives
 * them back as text. Two logs matter: panes_ notes what gets built and is emptied by take_calls,
 * while an engine's own calls() keeps growing for its whole life. A page given at build time
 * therefore shows in the first log and a later navigation in the second. Many tests depend on the
 * order of their steps, since the first action in a group may build the browser the next ones
 * reuse.
 */
#include "app/browser/browser_actions.h"

#include <gtest/gtest.h>

#include "app/browser/page_scripts.h"
#include "app/browser/testing/tab_model_fixture.h"
#include "runtime/address_guard.h"

namespace tavolen::app::browser {
namespace {

using nlohmann::json;
using testing::kAgentTabs;
using testing::kUserTabs;
using testing::RecordingEngine;
using EngineCalls = std::vector<std::string>;
using Answers = std::vector<std::pair<std::uint64_t, std::string>>;

// The dash is written as its UTF-8 bytes. The space after \x94 matters: a hex digit right behind
// it would be read as part of the escape.
constexpr const char* kNoTab = "error no active browser tab \xe2\x80\x94 open the Browser tab";
constexpr const char* kNoOffscreen = "error chromium: failed to create OSR host";

// An answer as one comparable line: "ok <data>" or "error <text>".
std::string shown(const CommandAnswer& answer) {
  // dump() writes compact JSON with the keys in sorted order, so expected texts can be literal. An
  // empty result reads "ok null", which is also what a recording engine gives until a test sets
  // another reply.
  return answer ? "ok " + answer->dump() : "error " + answer.error().own_text();
}

// Adds command sending and answer collecting to the fixture, which supplies the browser, its panes
// and the event recorder. The ids and the last error kind live for one test, as gtest makes a new
// object for each.
class AgentActionsTest : public testing::TabModelFixture {
 protected:
  // Runs one command; the answers it gave, each with its command id (the
  // recording engines answer at once).
  Answers run(const json& params) {
    // The reply lambdas hold this local by reference, so they must be called before `run` returns;
    // an engine that answered later would write to a list that is gone.
    Answers answers;
    carry_out_browser_action(*browser_, params, [this, &answers](std::uint64_t id) -> ReplyTarget {
      return [this, &answers, id](CommandAnswer answer) {
        // Written on errors alone: a success leaves the previous kind standing, so a test that
        // compares the kind has to reset it first.
        if (!answer) last_kind_ = answer.error().kind();
        // The id stored is the one the code passed to the factory, not the one in the command, so
        // a mix-up between the two shows in the comparison.
        answers.emplace_back(id, shown(answer));
      };
    });
    return answers;
  }

  // Runs an action of `group` (none: the command carries no group) and
  // gives its one answer.
  std::string act(const std::string& action, json args = nullptr,
                  std::optional<std::string> group = std::nullopt) {
    // Without arguments the command still has an "args" key, holding JSON null. The id is raised
    // before use, so the first command sent here is 101.
    json params{{"id", ++last_id_}, {"action", action}, {"args", std::move(args)}};
    if (group) params["group"] = *group;
    // Exactly one answer is demanded. None or several also give a text that equals no expected
    // answer, so the caller's comparison fails as well and answers[0] is never read from an empty
    // list.
    const auto answers = run(params);
    EXPECT_EQ(answers.size(), 1u) << params;
    if (answers.size() != 1) return "(answered " + std::to_string(answers.size()) + " times)";
    EXPECT_EQ(answers[0].first, last_id_);
    return answers[0].second;
  }

  // Both opening actions, in the visible group and in an agent's own, give
  // `error` for `url`.
  void expect_refused_in_every_route(const std::string& url, const std::string& error) {
    // The callers run this before any tab is open, so "navigate" in the visible group takes the
    // route that opens a tab. Navigating a tab that exists is another route, which they check
    // separately after open().
    EXPECT_EQ(act("new_tab", {{"url", url}}), error);
    EXPECT_EQ(act("navigate", {{"url", url}}), error);
    EXPECT_EQ(act("new_tab", {{"url", url}}, kAgentTabs), error);
    EXPECT_EQ(act("navigate", {{"url", url}}, kAgentTabs), error);
  }

  // The index counts off-screen builds over all groups in the order they were made, not within one
  // group. An index out of range fails the test and gives null, so callers assert before they
  // dereference.
  std::shared_ptr<RecordingEngine> offscreen_engine(std::size_t index = 0) {
    const auto built = panes_->offscreen_built();
    EXPECT_LT(index, built.size());
    return index < built.size() ? built[index].engine : nullptr;
  }

  // Starts well above the small ids that tests write by hand when they call `run` directly.
  std::uint64_t last_id_ = 100;
  std::optional<base::Error::Kind> last_kind_;  // of the last error answered
};

// A dropped command must be silent and also without effect. Most of these ask for "new_tab", which
// would leave a build and a tab behind if it were carried out.
TEST_F(AgentActionsTest, ACommandWithoutAUsableIdGetsNoAnswerAndDoesNothing) {
  // The params may not even be an object. 2.0 is refused like 1.5, because the JSON library stores
  // it as a floating-point number whatever its value.
  for (const json& params : {
           json(),
           json::array({1, "read"}),
           json{{"action", "new_tab"}},
           json{{"id", -1}, {"action", "new_tab"}},
           json{{"id", "3"}, {"action", "new_tab"}},
           json{{"id", 2.0}, {"action", "new_tab"}},
           json{{"id", 1.5}, {"action", "new_tab"}},
           json{{"id", nullptr}, {"action", "new_tab"}},
           json{{"id", true}, {"action", "new_tab"}},
       }) {
    EXPECT_TRUE(run(params).empty()) << params;
  }
  EXPECT_TRUE(panes_->take_calls().empty());
  EXPECT_TRUE(tab_ids().empty());
  // Zero is an id like any other.
  const auto answers = run(json{{"id", 0}, {"action", "read"}});
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma inside them would split the macro's arguments.
  EXPECT_EQ(answers, (Answers{{0, kNoTab}}));
}

// The missing tab is reported before the action name is looked at, so even an unknown name gets
// the no-tab answer here. The same name gets its own error once a tab is open.
TEST_F(AgentActionsTest, WithoutATabTheVisibleGroupAnswersNoTabBeforeAnyActionName) {
  EXPECT_EQ(act("frobnicate"), kNoTab);
  EXPECT_EQ(act("read", json::object(), kUserTabs), kNoTab);
  EXPECT_EQ(act("activate_tab", json{{"id", 1}}), kNoTab);
  // No action at all, and a group that is not a text (counted as none).
  EXPECT_EQ(run(json{{"id", 1}}), (Answers{{1, kNoTab}}));
  // Had the 5 been taken as the name of another group, an off-screen browser would have been built
  // for it; the next check rules that out.
  EXPECT_EQ(run(json{{"id", 2}, {"action", "read"}, {"group", 5}}), (Answers{{2, kNoTab}}));
  EXPECT_TRUE(panes_->offscreen_built().empty());

  open();
  EXPECT_EQ(act("frobnicate"), "error unknown action: frobnicate");
  EXPECT_EQ(act(""), "error unknown action: ");
  // An action that is not a text reads as an empty name. Indexing [0] relies on there being an
  // answer, which `run` itself does not check.
  EXPECT_EQ(run(json{{"id", 3}, {"action", 7}})[0].second, "error unknown action: ");
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{});
}

// The discarded tab stays in the list and stays active, yet counts as having no engine. "navigate"
// then takes the same way as with no tab at all: it opens tab 2 and makes it active, leaving tab 1
// as it was.
TEST_F(AgentActionsTest, ADiscardedActiveTabIsNoEngineButNavigateOpensAnotherTab) {
  open();
  // The lock is a temporary that ends with this statement. Kept in a named variable, it would
  // still be held while the action below needs the model.
  browser_->lock()->tabs[0].discarded = true;
  EXPECT_EQ(act("snapshot"), kNoTab);
  EXPECT_EQ(act("navigate", json{{"url", "https://n.test/"}}), R"(ok {"url":"https://n.test/"})");
  EXPECT_EQ(tab_ids(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(snapshot()["active"], 2);
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{});
}

// Each action of the table on the visible group's active tab: the engine
// call it makes, scripted and trusted, and the engine's answer passed on.
TEST_F(AgentActionsTest, EachActionCallsItsEngineOperation) {
  namespace scripts = page_scripts;
  // The expected script comes from the same page_scripts functions the actions use. The table thus
  // pins which script is chosen and with which arguments, not the script's wording.
  const auto script = [](const std::string& text) { return "eval_reply " + text; };
  // The same three points twice: as JSON for the command and as DrawPoint for building the
  // expected script.
  const json path = json::array({{{"x", 1}, {"y", 2}}, {{"x", 3}, {"y", 4}}, {{"x", 5}, {"y", 6}}});
  const std::vector<DrawPoint> points{{1, 2}, {3, 4}, {5, 6}};
  // `call` is the single line the engine must log. In "os_input click 2x1 at 1,2" the button is 2
  // and the click count 1; a double click shows as 0x2.
  struct Case {
    std::string action;
    json args;
    std::string call;
  };
  // An "x" key, whatever its value, makes a click go by coordinates: {"x": "ten", "ref": 4} clicks
  // at 0,0 and ignores the ref. Without it the ref counts, and a missing or negative one becomes
  // 0. A missing coordinate is 0 too. "trusted" must be the boolean true; the text "true" still
  // runs the script. Even then, scrolling and the actions on a ref stay scripts. A button may be a
  // number or a name: "Right" gives 2, "middle" gives 0.
  const Case cases[] = {
      {"snapshot", nullptr, script(scripts::snapshot())},
      {"snapshot", {{"trusted", true}}, script(scripts::snapshot())},
      {"read", json::object(), script(scripts::read())},
      {"read", {{"trusted", true}}, script(scripts::read())},
      {"read_html", nullptr, script(scripts::read_html())},
      {"eval", {{"code", "return document.title"}}, script(scripts::eval("return document.title"))},
      {"screenshot", nullptr, "screenshot"},
      {"click", {{"x", 10}, {"y", 20.5}}, script(scripts::click(10, 20.5, 0, 1))},
      {"click", {{"x", 10}}, script(scripts::click(10, 0, 0, 1))},
      {"click", {{"x", "ten"}, {"ref", 4}}, script(scripts::click(0, 0, 0, 1))},
      {"click", {{"ref", 4}}, script(scripts::click_ref(4))},
      {"click", {{"ref", 4}, {"trusted", true}}, script(scripts::click_ref(4))},
      {"click", {{"ref", -4}}, script(scripts::click_ref(0))},
      {"click", json::object(), script(scripts::click_ref(0))},
      {"click", {{"x", 10}, {"y", 20.5}, {"trusted", true}}, "os_input click 0x1 at 10,20.5"},
      {"click", {{"x", 10}, {"trusted", "true"}}, script(scripts::click(10, 0, 0, 1))},
      {"right_click", {{"x", 1}, {"y", 2}}, script(scripts::click(1, 2, 2, 1))},
      {"right_click", {{"x", 1}, {"y", 2}, {"trusted", true}}, "os_input click 2x1 at 1,2"},
      {"double_click", {{"x", 1}, {"y", 2}}, script(scripts::click(1, 2, 0, 2))},
      {"double_click", {{"x", 1}, {"y", 2}, {"trusted", true}}, "os_input click 0x2 at 1,2"},
      {"move", {{"x", 1}, {"y", 2}}, script(scripts::move(1, 2))},
      {"move", {{"x", 1}, {"y", 2}, {"trusted", true}}, "os_input move at 1,2"},
      {"scroll", {{"x", 1}, {"y", 2}, {"dy", 300}}, script(scripts::scroll(1, 2, 0, 300))},
      {"scroll",
       {{"x", 1}, {"y", 2}, {"dx", -5}, {"trusted", true}},
       script(scripts::scroll(1, 2, -5, 0))},
      {"drag",
       {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"button", "Right"}},
       script(scripts::draw({{1, 2}, {3, 4}}, 2))},
      {"drag",
       {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"button", 2}, {"trusted", true}},
       "os_draw button 2: 1,2 3,4"},
      {"draw", {{"path", path}}, script(scripts::draw(points, 0))},
      {"draw",
       {{"path", path}, {"button", "middle"}, {"trusted", true}},
       "os_draw button 0: 1,2 3,4 5,6"},
      {"type", {{"text", "hi"}}, script(scripts::type("hi"))},
      {"type", {{"text", "hi"}, {"trusted", true}}, "os_input type hi at 0,0"},
      {"type", {{"text", "hi"}, {"ref", 3}}, script(scripts::type_ref(3, "hi"))},
      {"type", {{"text", "hi"}, {"ref", 3}, {"trusted", true}}, script(scripts::type_ref(3, "hi"))},
      {"paste", {{"text", "p"}, {"x", 5}, {"y", 6}}, script(scripts::paste("p", 5, 6))},
      {"paste", {{"text", "p"}, {"x", 5}, {"y", 6}, {"trusted", true}}, "os_input paste p at 5,6"},
      {"key", {{"keys", "ctrl+a"}}, script(scripts::key("ctrl+a"))},
      {"key", {{"keys", "ctrl+a"}, {"trusted", true}}, "os_input key ctrl+a at 0,0"},
  };
  open();
  const auto engine = panes_->engine(1);
  // This reply stays in force for all the cases below. It differs from the default null, so
  // getting it back proves that the answer came from the engine.
  engine->reply_with(json{{"from", "engine"}});
  for (const auto& [action, args, call] : cases) {
    // The log is never emptied, so the count is compared with the one before the action: exactly
    // one new call. That check is an ASSERT because back() on an empty list is undefined.
    const auto before = engine->calls().size();
    EXPECT_EQ(act(action, args), R"(ok {"from":"engine"})") << action << " " << args;
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), before + 1) << action << " " << args;
    EXPECT_EQ(calls.back(), call) << action << " " << args;
  }
  // The engine's failures are the answers too.
  engine->reply_with(std::unexpected(
      base::Error::with_text(base::Error::Kind::Rpc, "chromium: uncaught exception")));
  // The failure is passed on unchanged by both ways into the engine: the script here, the real
  // input event in the next check.
  EXPECT_EQ(act("read"), "error chromium: uncaught exception");
  EXPECT_EQ(act("key", {{"keys", "fn+a"}, {"trusted", true}}),
            "error chromium: uncaught exception");
  EXPECT_TRUE(panes_->offscreen_built().empty());
}

// Unusable entries are left out before counting. The third case has three entries but fewer than
// two usable points: one x is a text, one entry has no y, and one is an array instead of an
// object. "trusted" does not skip the check.
TEST_F(AgentActionsTest, DrawWithoutTwoUsablePointsAnswersWithoutTouchingThePage) {
  open();
  const std::string error = "error draw needs a `path` of at least 2 {x,y} points";
  for (const json& args : {
           json{{"path", json::array({{{"x", 1}, {"y", 2}}})}},
           json{{"path", json::array({{{"x", 1}, {"y", 2}}})}, {"trusted", true}},
           json{{"path", json::array({{{"x", "1"}, {"y", 2}}, {{"x", 3}}, json::array({4, 5})})}},
           json{{"path", "1,2 3,4"}},
           json(nullptr),
       }) {
    EXPECT_EQ(act("draw", args), error) << args;
  }
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{});
}

TEST_F(AgentActionsTest, NavigateMovesTheActiveTabAndRefusesBadAddresses) {
  open();
  const auto engine = panes_->engine(1);
  // White space around the address is cut for the engine, while the answer repeats the text as the
  // agent sent it. In the raw string \n is two characters, the escape that dump() writes for a
  // line break.
  EXPECT_EQ(act("navigate", {{"url", " https://b.test/x\n"}}),
            R"(ok {"url":" https://b.test/x\n"})");
  EXPECT_EQ(act("navigate", {{"url", "b.test"}}), "error bad url: b.test");
  // A url that is not a text is treated as an empty one, hence nothing after the colon.
  EXPECT_EQ(act("navigate", {{"url", 5}}), "error bad url: ");
  engine->fail_with("chromium: navigate failed");
  EXPECT_EQ(act("navigate", {{"url", "https://c.test/"}}), "error chromium: navigate failed");
  // The refused addresses are absent, so they were stopped before the engine. The failed one is
  // listed, since the engine logs the attempt and not the outcome.
  EXPECT_EQ(engine->calls(),
            (EngineCalls{"navigate https://b.test/x", "navigate https://c.test/"}));
  EXPECT_EQ(tab_ids(), (std::vector<std::uint64_t>{1}));
}

// Agents may only send a browser to web addresses and the empty page;
// everything else is refused before anything is built or loaded.
TEST_F(AgentActionsTest, OtherSchemesAreRefusedInEveryRoute) {
  const std::string refused[] = {
      "file:///etc/passwd", "javascript:alert(1)", "data:text/html,<script>x()</script>",
      "chrome://settings",  "about:version",       "view-source:https://a.test/"};
  // No tab or off-screen browser exists yet, so all four routes would have to build something. The
  // empty build log below shows that the address is checked first.
  for (const auto& url : refused) expect_refused_in_every_route(url, "error bad url: " + url);
  EXPECT_EQ(panes_->take_calls(), EngineCalls{});
  EXPECT_TRUE(tab_ids().empty());

  open();
  // With a tab open, "navigate" would go straight to its engine, a separate route that needs the
  // same check.
  for (const auto& url : refused) {
    EXPECT_EQ(act("navigate", {{"url", url}}), "error bad url: " + url);
  }
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{});

  EXPECT_EQ(act("navigate", {{"url", "about:blank"}}), R"(ok {"url":"about:blank"})");
  EXPECT_EQ(act("new_tab", {{"url", "about:blank"}}), R"(ok {"url":"about:blank"})");
  // Just the navigation appears: the new tab got an engine of its own, built at its page.
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{"navigate about:blank"});
  EXPECT_EQ(snapshot()["tabs"][1]["url"], "about:blank");
}

// An agent may not send a browser where the web fetch may not go: the
// machine's own services, the local network, the metadata service; checked
// on the address a name resolves to. The default page is the application's.
TEST_F(AgentActionsTest, PrivateAddressesAreRefusedInEveryRoute) {
  // Each address is paired with the host its refusal names. The port is left out, and a number is
  // shown as the address it stands for: 0x7f000001 is 127, 0, 0, 1. An IPv6 host keeps its
  // brackets, and a name is shown as a name although its resolved address decides.
  const std::pair<std::string, std::string> refused[] = {
      {"http://127.0.0.1:1/", "127.0.0.1"},
      {"http://169.254.169.254/latest/meta-data/", "169.254.169.254"},
      {"http://[::1]/", "[::1]"},
      {"http://0x7f000001/", "127.0.0.1"},
      {"http://private.test:8080/", "private.test"},
  };
  for (const auto& [url, host] : refused) {
    expect_refused_in_every_route(url, "error blocked egress to private address (" + host + ")");
  }
  EXPECT_EQ(panes_->take_calls(), EngineCalls{});
  EXPECT_TRUE(tab_ids().empty());

  open();
  for (const auto& [url, host] : refused) {
    EXPECT_EQ(act("navigate", {{"url", url}}),
              "error blocked egress to private address (" + host + ")");
  }
  // A public address passes, so literal addresses are not refused as such.
  EXPECT_EQ(act("navigate", {{"url", "https://93.184.215.14/"}}),
            R"(ok {"url":"https://93.184.215.14/"})");
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{"navigate https://93.184.215.14/"});
  // The default page (here on loopback) is not the agent's choice.
  EXPECT_EQ(act("new_tab"), R"(ok {"url":"http://127.0.0.1:9/start"})");
}

// The refusals carry a kind beside the text the model reads.
TEST_F(AgentActionsTest, EachRefusalHasItsKind) {
  using enum base::Error::Kind;
  struct Case {
    std::string action;
    json args;
    std::optional<std::string> group;
    std::string answer;
    base::Error::Kind kind;
  };
  // These must run before a tab is open: "read" gives NotFound for that very reason, and the two
  // opening actions are checked on their way to a first tab.
  const Case without_tab[] = {
      {"read", nullptr, std::nullopt, kNoTab, NotFound},
      {"new_tab",
       {{"url", "file:///etc/passwd"}},
       std::nullopt,
       "error bad url: file:///etc/passwd",
       InvalidParams},
      {"navigate",
       {{"url", "http://127.0.0.1:1/"}},
       std::nullopt,
       "error blocked egress to private address (127.0.0.1)",
       Denied},
  };
  // These need an open tab, as without one the no-tab answer would come first and hide their own
  // errors.
  const Case with_tab[] = {
      {"fly", nullptr, std::nullopt, "error unknown action: fly", InvalidParams},
      {"activate_tab", {{"id", 9}}, std::nullopt, "error no tab 9", NotFound},
      {"draw",
       {{"path", json::array()}},
       std::nullopt,
       "error draw needs a `path` of at least 2 {x,y} points",
       InvalidParams},
  };
  // The kind is cleared first because `run` keeps the old one on success; a leftover from the case
  // before could otherwise pass for this one.
  const auto check = [this](const Case& c) {
    last_kind_.reset();
    EXPECT_EQ(act(c.action, c.args, c.group), c.answer) << c.action;
    EXPECT_EQ(last_kind_, c.kind) << c.action;
  };
  for (const auto& c : without_tab) check(c);
  open();
  for (const auto& c : with_tab) check(c);
  // The builder's text does not reach the agent in this route: a fixed message of kind Internal is
  // answered instead.
  panes_->fail_next_build("ignored");
  check({"read", nullptr, kAgentTabs, kNoOffscreen, Internal});
}

// Once the user approved the address (the core marks the command so), each
// opening route goes there; the mark must be the boolean true.
TEST_F(AgentActionsTest, APrivateAddressTheUserApprovedIsOpenedInEveryRoute) {
  const std::string mark(runtime::kPrivateAddressApproved);
  const std::string url = "http://127.0.0.1:1/";
  // Values close to true are no approval. The refusals also leave no tab behind, so the first
  // approved command below still finds the group empty.
  for (const json& not_approval : {json(false), json("true"), json(1)}) {
    EXPECT_EQ(act("navigate", {{"url", url}, {mark, not_approval}}),
              "error blocked egress to private address (127.0.0.1)");
  }
  const json approved{{"url", url}, {mark, true}};
  const std::string opened = R"(ok {"url":"http://127.0.0.1:1/"})";
  // The order decides what the engines log. This command builds tab 1 at the address and the next
  // navigates it; later, "new_tab" builds the agent group's browser and "navigate" moves it. Both
  // engines so end up with one navigation each.
  EXPECT_EQ(act("navigate", approved), opened);  // opens a tab in the visible group
  EXPECT_EQ(act("navigate", approved), opened);  // navigates that tab
  EXPECT_EQ(act("new_tab", approved), opened);
  EXPECT_EQ(act("new_tab", approved, kAgentTabs), opened);
  EXPECT_EQ(act("navigate", approved, kAgentTabs), opened);
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{"navigate http://127.0.0.1:1/"});
  ASSERT_NE(offscreen_engine(), nullptr);
  EXPECT_EQ(offscreen_engine()->calls(), EngineCalls{"navigate http://127.0.0.1:1/"});
}

// An agent group's browser is built with a guard on every request of its
// pages; the address the user approved for the group passes it, on that
// host and port only.
TEST_F(AgentActionsTest, AnAgentGroupsBrowserGuardsEveryRequestSaveWhatTheUserApproved) {
  const std::string mark(runtime::kPrivateAddressApproved);
  // Any action on the page would do here: it makes the group's browser be built, and with it the
  // guard.
  EXPECT_EQ(act("read", nullptr, kAgentTabs), "ok null");
  ASSERT_EQ(panes_->offscreen_built().size(), 1u);
  // The guard is taken before anything is approved and asked again afterwards, so it must look up
  // the approvals on each request and not keep those from the time of the build.
  const RequestGuard guard = panes_->offscreen_built()[0].guard;
  ASSERT_TRUE(guard);
  // The guard gives the reason for a refusal, without the "error " that `shown` adds, or nullopt
  // to let the request pass.
  EXPECT_EQ(guard("http://127.0.0.1:1/img.png"), "blocked egress to private address (127.0.0.1)");
  EXPECT_EQ(guard("http://private.test/"), "blocked egress to private address (private.test)");
  EXPECT_EQ(guard("https://public.test/"), std::nullopt);

  EXPECT_EQ(act("navigate", {{"url", "http://127.0.0.1:1/"}, {mark, true}}, kAgentTabs),
            R"(ok {"url":"http://127.0.0.1:1/"})");
  EXPECT_EQ(guard("http://127.0.0.1:1/img.png"), std::nullopt);
  // The approval was for port 1, so the same host on port 2 is still refused.
  EXPECT_EQ(guard("http://127.0.0.1:2/"), "blocked egress to private address (127.0.0.1)");
  // Approved in the user's group: no agent group's pages reach it.
  EXPECT_EQ(act("navigate", {{"url", "http://10.9.9.9/"}, {mark, true}}),
            R"(ok {"url":"http://10.9.9.9/"})");
  EXPECT_EQ(guard("http://10.9.9.9/"), "blocked egress to private address (10.9.9.9)");
}

// Chromium died under the engines: every action on one of its tabs says
// the tab is gone. An agent's group then gets a new browser on its next
// action; the user's tab stays until closed.
TEST_F(AgentActionsTest, ActionsOnATabWhoseBrowserEndedSayItIsGone) {
  const std::string gone = "error the browser tab is gone \xe2\x80\x94 open a new tab";
  EXPECT_EQ(act("read", nullptr, kAgentTabs), "ok null");
  const auto dead = offscreen_engine();
  ASSERT_NE(dead, nullptr);
  dead->ended = true;
  // The action that finds the browser dead fails and also removes it from the group's entry. It
  // does not retry by itself; the next action builds the replacement.
  EXPECT_EQ(act("read", nullptr, kAgentTabs), gone);
  EXPECT_FALSE(browser_->lock()->offscreen_engines.contains(kAgentTabs));
  EXPECT_EQ(act("read", nullptr, kAgentTabs), "ok null");
  ASSERT_EQ(panes_->offscreen_built().size(), 2u);
  // Opening a tab in the group replaces a dead browser at once.
  panes_->offscreen_built()[1].engine->ended = true;
  // Unlike "read", this does not answer "gone" first: the command brings its own page, so a new
  // browser can be built at it right away.
  EXPECT_EQ(act("new_tab", {{"url", "https://c.test/"}}, kAgentTabs),
            R"(ok {"url":"https://c.test/"})");
  ASSERT_EQ(panes_->offscreen_built().size(), 3u);
  EXPECT_EQ(browser_->lock()->offscreen_engines.at(kAgentTabs),
            panes_->offscreen_built()[2].engine);
  // One read, from before the end: the later one was answered without calling the dead engine.
  EXPECT_EQ(dead->calls(), EngineCalls{"eval_reply " + page_scripts::read()});

  open();
  // A tab in the visible group is neither removed nor replaced, so its id remains in the list
  // after the error.
  panes_->engine(1)->ended = true;
  EXPECT_EQ(act("read"), gone);
  EXPECT_EQ(tab_ids(), std::vector<std::uint64_t>{1});
}

TEST_F(AgentActionsTest, NavigateIntoTheVisibleGroupWithoutATabOpensOne) {
  EXPECT_EQ(act("navigate", {{"url", "\thttps://b.test/a\n"}}),
            R"(ok {"url":"\thttps://b.test/a\n"})");
  // The build line holds the tab id, the trimmed address and the pane's rectangle, which is the
  // default one here.
  EXPECT_EQ(panes_->take_calls(), EngineCalls{"build 1 https://b.test/a 0,0,1024,768"});
  EXPECT_EQ(snapshot()["active"], 1);
  EXPECT_EQ(snapshot()["tabs"][0]["group"], kUserTabs);
  // Naming the visible group is the same as naming none; with a tab it
  // navigates that tab.
  EXPECT_EQ(act("navigate", {{"url", "https://c.test/"}}, kUserTabs),
            R"(ok {"url":"https://c.test/"})");
  // The first address is missing because it was given to the build; this engine was only told to
  // navigate by the second command.
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{"navigate https://c.test/"});
  EXPECT_TRUE(panes_->offscreen_built().empty());

  // Tabs and active entries are cleared together, so no group keeps an active id without a tab.
  // The next "navigate" must then open a tab again, which fails while Chromium is not initialized.
  browser_->lock()->tabs.clear();
  browser_->lock()->active_by_group.clear();
  panes_->cef_initialized = false;
  EXPECT_EQ(act("navigate", {{"url", "https://d.test/"}}), "error Chromium is not available yet");
}

TEST_F(AgentActionsTest, NewTabOpensInTheVisibleGroupAtTheUrlOrTheDefaultPage) {
  EXPECT_EQ(act("new_tab"), R"(ok {"url":"http://127.0.0.1:9/start"})");
  EXPECT_EQ(act("new_tab", {{"url", ""}}, kUserTabs), R"(ok {"url":"http://127.0.0.1:9/start"})");
  EXPECT_EQ(act("new_tab", {{"url", "https://d.test/"}}), R"(ok {"url":"https://d.test/"})");
  EXPECT_EQ(act("new_tab", {{"url", "d.test"}}), "error bad url: d.test");
  // Three builds for four commands: the refused address never got as far as one.
  EXPECT_EQ(panes_->take_calls(), (EngineCalls{"build 1 http://127.0.0.1:9/start 0,0,1024,768",
                                               "build 2 http://127.0.0.1:9/start 0,0,1024,768",
                                               "build 3 https://d.test/ 0,0,1024,768"}));
  EXPECT_EQ(snapshot()["active"], 3);
  // For a tab in the visible group the builder's own text is answered, unlike the fixed message
  // for an off-screen browser.
  panes_->fail_next_build("no main window");
  EXPECT_EQ(act("new_tab", {{"url", "https://e.test/"}}), "error no main window");
  panes_->cef_initialized = false;
  EXPECT_EQ(act("new_tab", {{"url", "https://e.test/"}}), "error Chromium is not available yet");
}

TEST_F(AgentActionsTest, NavigateInAnAgentGroupBuildsItsBrowserAtTheDefaultPageFirst) {
  EXPECT_EQ(act("navigate", {{"url", "https://c.test/"}}, kAgentTabs),
            R"(ok {"url":"https://c.test/"})");
  // Two steps: the browser is built at the default page and then sent to the address. "new_tab"
  // instead builds it at the address directly.
  EXPECT_EQ(panes_->take_calls(), EngineCalls{"offscreen http://127.0.0.1:9/start 1024x768"});
  const auto engine = offscreen_engine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->calls(), EngineCalls{"navigate https://c.test/"});
  EXPECT_EQ(browser_->lock()->offscreen_engines.at(kAgentTabs), engine);
  // The group's next actions use that browser; no tab was recorded.
  EXPECT_EQ(act("navigate", {{"url", "https://d.test/"}}, kAgentTabs),
            R"(ok {"url":"https://d.test/"})");
  EXPECT_EQ(act("read", nullptr, kAgentTabs), "ok null");
  EXPECT_EQ(engine->calls(), (EngineCalls{"navigate https://c.test/", "navigate https://d.test/",
                                          "eval_reply " + page_scripts::read()}));
  // The log was emptied by the first take_calls, so nothing in it means that the later actions
  // built no second browser.
  EXPECT_EQ(panes_->take_calls(), EngineCalls{});
  EXPECT_TRUE(tab_ids().empty());
}

// The hidden group's new page is the one its later actions act on; the
// tab list and the interface learn nothing of it.
TEST_F(AgentActionsTest, NewTabInAHiddenGroupGoesToItsOffscreenBrowser) {
  open();
  const auto before = snapshot();
  EXPECT_EQ(act("new_tab", {{"url", "https://e.test/"}}, kAgentTabs),
            R"(ok {"url":"https://e.test/"})");
  EXPECT_EQ(panes_->take_calls(), EngineCalls{"offscreen https://e.test/ 1024x768"});
  const auto engine = offscreen_engine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->calls(), EngineCalls{});  // built at the page, not sent there again

  EXPECT_EQ(act("read", nullptr, kAgentTabs), "ok null");
  EXPECT_EQ(engine->calls(), EngineCalls{"eval_reply " + page_scripts::read()});
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{});

  EXPECT_EQ(act("new_tab", {{"url", "https://f.test/"}}, kAgentTabs),
            R"(ok {"url":"https://f.test/"})");
  EXPECT_EQ(act("new_tab", nullptr, kAgentTabs), R"(ok {"url":"http://127.0.0.1:9/start"})");
  // Once the group has a browser, "new_tab" navigates it and builds no other. The page it showed
  // before is replaced.
  EXPECT_EQ(engine->calls(),
            (EngineCalls{"eval_reply " + page_scripts::read(), "navigate https://f.test/",
                         "navigate http://127.0.0.1:9/start"}));
  EXPECT_EQ(panes_->offscreen_built().size(), 1u);

  // Tab 1 exists but belongs to the visible group. Tab 2 does not exist: the pages opened in the
  // hidden group were not recorded as tabs.
  EXPECT_EQ(act("activate_tab", {{"id", 1}}, kAgentTabs), "error no tab 1");
  EXPECT_EQ(act("activate_tab", {{"id", 2}}, kAgentTabs), "error no tab 2");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(snapshots_sent(), std::vector<json>{});
}

TEST_F(AgentActionsTest, ActivateTabChoosesAmongTheGroupsOwnTabs) {
  open();
  open();
  open(kAgentTabs);  // tab 3
  // Opening tab 3 in the agents' group did not move the visible group's choice; its own last
  // opened tab is still active.
  ASSERT_EQ(snapshot()["active"], 2);
  EXPECT_EQ(act("activate_tab", {{"id", 1}}), R"(ok {"active":1})");
  EXPECT_EQ(snapshot()["active"], 1);
  const auto sent = snapshots_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["active"], 1);

  const auto before = snapshot();
  EXPECT_EQ(act("activate_tab", {{"id", 3}}), "error no tab 3");
  EXPECT_EQ(act("activate_tab", {{"id", 9}}), "error no tab 9");
  // An id that is not a number reads as 0, as does a missing one, so the text "2" does not reach
  // tab 2.
  EXPECT_EQ(act("activate_tab", {{"id", "2"}}), "error no tab 0");
  EXPECT_EQ(act("activate_tab"), "error no tab 0");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(snapshots_sent(), std::vector<json>{});
  EXPECT_EQ(panes_->engine(1)->calls(), EngineCalls{});

  // In its own group an agent activates its tab once it has a browser there
  // (built for the purpose when it had none).
  EXPECT_EQ(act("activate_tab", {{"id", 3}}, kAgentTabs), R"(ok {"active":3})");
  EXPECT_EQ(panes_->offscreen_built().size(), 1u);
  // The active tab is kept per group: the agents' entry becomes 3 while the visible group stays on
  // tab 1.
  EXPECT_EQ(snapshot()["activeByGroup"][kAgentTabs], 3);
  EXPECT_EQ(snapshot()["active"], 1);
}

TEST_F(AgentActionsTest, TheOffscreenBrowserIsAsLargeAsThePane) {
  struct Case {
    std::optional<PaneRect> pane;
    std::string size;
  };
  // Sides are rounded to whole pixels with halves going up: 300.5 by 200.4 gives 301x200, and 2.5
  // by 1.5 gives 3x2. If one side is unusable the whole size falls back to 1024x768, not just that
  // side: 0.4 rounds to 0, -0.5 is negative and 1e12 is far too large.
  const Case cases[] = {
      {std::nullopt, "1024x768"},
      {PaneRect{10, 20, 300.5, 200.4}, "301x200"},
      {PaneRect{0, 0, 2.5, 1.5}, "3x2"},
      {PaneRect{0, 0, 0.4, 500}, "1024x768"},
      {PaneRect{0, 0, 500, -0.5}, "1024x768"},
      {PaneRect{0, 0, 0, 0}, "1024x768"},
      {PaneRect{0, 0, 1e12, 600}, "1024x768"},
  };
  int n = 0;
  for (const auto& [pane, size] : cases) {
    browser_->lock()->pane_rect = pane;
    // A new group for each case, since a group that already has a browser would reuse it and no
    // size would be logged.
    const std::string group = "agent:" + std::to_string(++n) + "/browser";
    EXPECT_EQ(act("snapshot", nullptr, group), "ok null");
    EXPECT_EQ(panes_->take_calls(), EngineCalls{"offscreen http://127.0.0.1:9/start " + size})
        << group;
  }
}

TEST_F(AgentActionsTest, AnOffscreenBrowserThatCannotBeBuiltIsReported) {
  panes_->fail_next_build("ignored");
  EXPECT_EQ(act("read", nullptr, kAgentTabs), kNoOffscreen);
  EXPECT_EQ(act("new_tab", {{"url", "https://a.test/"}}, kAgentTabs),
            "ok {\"url\":\"https://a.test/\"}");
  // One entry, from the second attempt: the failed build stored nothing, so it did not block the
  // group.
  EXPECT_EQ(browser_->lock()->offscreen_engines.size(), 1u);

  // Without the desktop's panes nothing can be built.
  const auto bare = EmbeddedBrowser::create(events_);
  std::vector<std::string> answers;
  // `run` always uses the fixture's browser, so the bare one needs its own collector.
  const ReplyFactory collect = [&answers](std::uint64_t) -> ReplyTarget {
    return [&answers](CommandAnswer answer) { answers.push_back(shown(answer)); };
  };
  carry_out_browser_action(*bare, {{"id", 1}, {"action", "read"}, {"group", kAgentTabs}}, collect);
  carry_out_browser_action(*bare, {{"id", 2}, {"action", "read"}}, collect);
  EXPECT_EQ(answers, (std::vector<std::string>{kNoOffscreen, kNoTab}));
}

// Another command stored the group's browser while this one was building
// its own: the stored one is used, the new one closed.
TEST_F(AgentActionsTest, ABrowserStoredMeanwhileWinsAndTheNewOneIsClosed) {
  const auto stored = std::make_shared<RecordingEngine>();
  // The hook stores a browser in the middle of the build and takes the model's lock to do so. It
  // counts on that lock being free while a browser is built.
  panes_->during_next_offscreen_build(
      [&] { browser_->lock()->offscreen_engines[kAgentTabs] = stored; });
  EXPECT_EQ(act("read", nullptr, kAgentTabs), "ok null");
  EXPECT_EQ(stored->calls(), EngineCalls{"eval_reply " + page_scripts::read()});
  // The losing browser gets no page action, just the close. Left open, it would belong to no
  // group.
  EXPECT_EQ(offscreen_engine()->calls(), EngineCalls{"close"});
  EXPECT_EQ(browser_->lock()->offscreen_engines.at(kAgentTabs), stored);

  // A new tab then sends the stored browser to its page.
  const auto other = std::make_shared<RecordingEngine>();
  // A fresh group, because the first one now has a browser and would not build again.
  const std::string group = "agent:8/browser";
  panes_->during_next_offscreen_build([&] { browser_->lock()->offscreen_engines[group] = other; });
  EXPECT_EQ(act("new_tab", {{"url", "https://g.test/"}}, group), R"(ok {"url":"https://g.test/"})");
  // The browser built at the address was the one closed, so the stored one has to be sent there
  // explicitly.
  EXPECT_EQ(other->calls(), EngineCalls{"navigate https://g.test/"});
  EXPECT_EQ(offscreen_engine(1)->calls(), EngineCalls{"close"});
}

TEST_F(AgentActionsTest, TheOffscreenBrowsersFramesReachThePageNamingTheGroup) {
  EXPECT_EQ(act("snapshot", nullptr, kAgentTabs), "ok null");
  // Drops what was recorded during the build, so that the frame's event is the only one counted
  // below.
  forget();
  const auto built = panes_->offscreen_built();
  ASSERT_EQ(built.size(), 1u);
  // Calls the frame callback that was handed over at the build, as a browser would for a new
  // picture. The encoded data is passed on as it is; the group is added so that the page can tell
  // whose frame it shows.
  built[0].frames(ScreencastFrame{.data_base64 = "/9j/AA==", .width = 640, .height = 480});
  const auto sent = events_->take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "tavolen://browser-frame");
  EXPECT_EQ(sent[0].second,
            (json{{"group", kAgentTabs}, {"data", "/9j/AA=="}, {"width", 640}, {"height", 480}}));
}

}  // namespace
}  // namespace tavolen::app::browser
