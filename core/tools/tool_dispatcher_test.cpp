/*
 * Exercises the dispatcher over a fresh database with fake tools that count their runs, so a test
 * can tell a real run from a cached answer or a question to the user. A table covers the
 * combinations of policy, effect and egress setting; the remaining tests cover cache lifetime,
 * approved calls, remembered hosts, the gate, the profile setting and concurrent use. Time is
 * passed in as a number, so expiry is tested without waiting. Several tests plant database rows
 * directly, to reach states that dispatching would not produce.
 */
#include "core/tools/tool_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/storage/app_state.h"
#include "core/storage/tool_cache.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;
using safety::ApprovalPolicy;
using safety::EgressPosture;
using storage::testing_support::exec;
using storage::testing_support::rows;

// A caller whose writes no scope of its own limits.
const WriteReach kAnyCaller = WriteReach::unlimited();

// A small tool of a chosen effect that echoes its arguments (or fails with a
// chosen text) and counts its runs. An egress tool records the gate it got.
class FakeTool : public ToolHandler {
 public:
  // The dispatcher owns the tool, so tests watch it through this block. The counter is atomic for
  // the threaded test; last_gate has no lock and is for tests that dispatch from one thread.
  struct Shared {
    std::atomic<int> calls{0};
    std::optional<EgressGate> last_gate;
  };

  FakeTool(ToolEffect effect, std::optional<std::uint64_t> lifetime, std::shared_ptr<Shared> shared,
           std::optional<std::string> failure = std::nullopt)
      : effect_(effect),
        lifetime_(lifetime),
        shared_(std::move(shared)),
        failure_(std::move(failure)) {}

  ToolEffect effect() const override { return effect_; }
  std::optional<std::uint64_t> cacheable() const override { return lifetime_; }

  ToolResult call(const json& args) const override {
    // Counted before the failure is looked at, so a failing run counts as a run.
    ++shared_->calls;
    if (failure_) return std::unexpected(*failure_);
    // The run number makes each answer distinct: a result with "run":1 after a second call can
    // only be the stored one.
    return json{{"echo", args}, {"run", shared_->calls.load()}};
  }

  // Goes through call, so an egress run is counted and answered like the others.
  ToolResult call_egress(const json& args, const EgressGate& gate) const override {
    shared_->last_gate = gate;
    return call(args);
  }

 private:
  ToolEffect effect_;
  std::optional<std::uint64_t> lifetime_;
  std::shared_ptr<Shared> shared_;
  std::optional<std::string> failure_;
};

// Gives the kind of outcome for tests that do not care about its value, and tells a cached
// completion from a fresh one.
const char* outcome_name(const DispatchOutcome& outcome) {
  if (std::holds_alternative<Completed>(outcome)) {
    return std::get<Completed>(outcome).cached ? "cached" : "completed";
  }
  return std::holds_alternative<NeedsApproval>(outcome) ? "needs_approval" : "failed";
}

// The name "test" belongs to none of the built-in profiles the tests compare with, so finding it
// in force shows that the start-up profile was kept.
safety::PermissionProfile profile_with(ApprovalPolicy policy,
                                       EgressPosture posture = EgressPosture::FirstTouch) {
  return {"test", safety::sandbox::WorkspaceWrite{{"/vault"}, false}, posture, policy};
}

class ToolDispatcherTest : public storage::testing_support::FreshDbTest {
 protected:
  // With with_config false the dispatcher has no settings to read, which is a different case from
  // settings that hold no value.
  ToolDispatcher make(safety::PermissionProfile profile, bool with_config = true) {
    ToolDispatcher dispatcher(*db_, std::move(profile));
    if (with_config) dispatcher.with_config(config::Config(*db_));
    return dispatcher;
  }

  std::shared_ptr<FakeTool::Shared> add(ToolDispatcher& dispatcher, const std::string& name,
                                        ToolEffect effect,
                                        std::optional<std::uint64_t> lifetime = std::nullopt,
                                        std::optional<std::string> failure = std::nullopt) {
    // Each call makes a new Shared, so two tools registered under one name can still be told apart
    // after the second replaces the first.
    auto shared = std::make_shared<FakeTool::Shared>();
    dispatcher.register_handler(
        name, std::make_unique<FakeTool>(effect, lifetime, shared, std::move(failure)));
    return shared;
  }

  // None removes the stored entry, so that it reads as never set. An ASSERT here ends just this
  // helper, which is why the table test wraps its call in ASSERT_NO_FATAL_FAILURE.
  void set_egress_setting(const std::optional<json>& value) {
    if (value) {
      ASSERT_TRUE(config::Config(*db_).set("auto_approve_egress", *value).has_value());
    } else {
      ASSERT_TRUE(storage::AppState(*db_).remove("auto_approve_egress").has_value());
    }
  }

  void approve_host(const std::string& host) {
    ASSERT_TRUE(approval_queue::ApprovalRules(*db_).add_approval_rule("host", host, 1));
  }

  // Reads the table itself and not the rules class, so it shows what was really stored, oldest
  // first.
  std::vector<std::string> remembered_hosts() {
    return rows(*db_, "SELECT value FROM approval_rules WHERE kind = 'host' ORDER BY created_at");
  }

  const json fetch_ = {{"url", "https://api.example.com/v1"}};
};

TEST_F(ToolDispatcherTest, AnUnknownToolFailsWithItsName) {
  auto empty = make(profile_with(ApprovalPolicy::OnFailure));
  EXPECT_EQ(empty.dispatch("fs_read", json::object(), kAnyCaller, 0),
            DispatchOutcome(Failed{"unknown tool: fs_read"}));
  EXPECT_EQ(empty.execute_approved("fs_read", json::object(), kAnyCaller, 0),
            DispatchOutcome(Failed{"unknown tool: fs_read"}));

  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  add(dispatcher, "fs_read", ToolEffect::Read);
  // Names match whole and with their case: neither a prefix of a registered name nor its
  // upper-case form finds the tool.
  EXPECT_EQ(dispatcher.dispatch("fs_rea", json::object(), kAnyCaller, 0),
            DispatchOutcome(Failed{"unknown tool: fs_rea"}));
  EXPECT_EQ(dispatcher.dispatch("FS_READ", json::object(), kAnyCaller, 0),
            DispatchOutcome(Failed{"unknown tool: FS_READ"}));
}

// One row per combination: the approval policy in force, the tool's effect,
// whether it is cacheable, the stored egress setting (none: not set) and a
// remembered host, and what dispatching then gives.
struct OutcomeCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  ApprovalPolicy policy;
  ToolEffect effect;
  bool cacheable;
  // A plain false in a row is the stored JSON value false, which means Gated. It does not mean
  // that nothing is set; that is std::nullopt.
  std::optional<json> egress_setting;
  std::optional<std::string> remembered_host;
  json args;
  // Either "completed" or "needs_approval": the test body treats anything but "completed" as a
  // call that must ask.
  const char* expected;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in place of its
// bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class DispatchOutcomes : public ToolDispatcherTest,
                         public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DispatchOutcomes, FollowTheProfileEffectAndEgressPosture) {
  const OutcomeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(set_egress_setting(c.egress_setting));
  if (c.remembered_host) {
    ASSERT_NO_FATAL_FAILURE(approve_host(*c.remembered_host));
  }
  // The profile's own posture is left at its default here, because the stored setting decides the
  // posture.
  auto dispatcher = make(profile_with(c.policy));
  const std::optional<std::uint64_t> lifetime =
      c.cacheable ? std::optional<std::uint64_t>(60) : std::nullopt;
  auto tool = add(dispatcher, "tool", c.effect, lifetime);

  // The database is new for each row, so a cacheable tool meets an empty cache and the decision
  // falls to the rules.
  const DispatchOutcome outcome = dispatcher.dispatch("tool", c.args, kAnyCaller, 1000);
  EXPECT_STREQ(outcome_name(outcome), c.expected);
  const bool ran = std::string_view(c.expected) == "completed";
  EXPECT_EQ(tool->calls.load(), ran ? 1 : 0);
  if (ran) {
    // The echo shows that the arguments reached the tool unchanged, and run 1 that this was its
    // first run.
    EXPECT_EQ(std::get<Completed>(outcome).value, (json{{"echo", c.args}, {"run", 1}}));
  } else {
    EXPECT_EQ(outcome, DispatchOutcome(NeedsApproval{})) << "no reason is given";
  }
}

// The table is built outside the fixture and cannot reach fetch_, hence this copy of its value.
const json kFetch = {{"url", "https://api.example.com/v1"}};
const json kNoUrl = {{"query", "x"}};

// The read rows complete under each policy they try, while the write rows ask under OnRequest and
// UnlessTrusted. The egress rows hold the policy to be irrelevant and vary the setting, the
// remembered host and the URL. For example, a stored 1 is neither boolean nor text, so it means
// FirstTouch, and with no host remembered the call asks. A stored false asks even though the host
// is remembered, because Gated never looks at the rules.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatchOutcomes,
    ::testing::Values(
        OutcomeCase{"read_on_failure", ApprovalPolicy::OnFailure, ToolEffect::Read, false,
                    std::nullopt, std::nullopt, kNoUrl, "completed"},
        OutcomeCase{"read_on_request", ApprovalPolicy::OnRequest, ToolEffect::Read, true,
                    std::nullopt, std::nullopt, kNoUrl, "completed"},
        OutcomeCase{"read_unless_trusted", ApprovalPolicy::UnlessTrusted, ToolEffect::Read, false,
                    false, std::nullopt, kNoUrl, "completed"},
        OutcomeCase{"write_on_failure", ApprovalPolicy::OnFailure, ToolEffect::Write, false,
                    std::nullopt, std::nullopt, kNoUrl, "completed"},
        OutcomeCase{"write_never", ApprovalPolicy::Never, ToolEffect::Write, true, std::nullopt,
                    std::nullopt, kNoUrl, "completed"},
        OutcomeCase{"write_on_request", ApprovalPolicy::OnRequest, ToolEffect::Write, false,
                    std::nullopt, std::nullopt, kNoUrl, "needs_approval"},
        OutcomeCase{"cacheable_write_on_request_miss", ApprovalPolicy::OnRequest, ToolEffect::Write,
                    true, std::nullopt, std::nullopt, kNoUrl, "needs_approval"},
        OutcomeCase{"write_unless_trusted", ApprovalPolicy::UnlessTrusted, ToolEffect::Write, false,
                    true, std::nullopt, kNoUrl, "needs_approval"},
        OutcomeCase{"egress_open_ignores_approval_policy", ApprovalPolicy::UnlessTrusted,
                    ToolEffect::Egress, false, true, std::nullopt, kFetch, "completed"},
        OutcomeCase{"egress_open_without_url", ApprovalPolicy::OnFailure, ToolEffect::Egress, false,
                    json("open"), std::nullopt, kNoUrl, "completed"},
        OutcomeCase{"egress_gated_even_when_remembered", ApprovalPolicy::Never, ToolEffect::Egress,
                    false, false, "api.example.com", kFetch, "needs_approval"},
        OutcomeCase{"egress_gated_by_text", ApprovalPolicy::OnFailure, ToolEffect::Egress, true,
                    json("GATED"), "api.example.com", kFetch, "needs_approval"},
        OutcomeCase{"egress_first_touch_new_host", ApprovalPolicy::OnFailure, ToolEffect::Egress,
                    false, std::nullopt, "other.example.com", kFetch, "needs_approval"},
        OutcomeCase{"egress_first_touch_remembered_host", ApprovalPolicy::OnRequest,
                    ToolEffect::Egress, false, std::nullopt, "api.example.com", kFetch,
                    "completed"},
        OutcomeCase{"egress_first_touch_without_url", ApprovalPolicy::OnFailure, ToolEffect::Egress,
                    false, std::nullopt, "api.example.com", kNoUrl, "needs_approval"},
        OutcomeCase{"egress_first_touch_url_not_text", ApprovalPolicy::OnFailure,
                    ToolEffect::Egress, false, std::nullopt, "api.example.com", json{{"url", 7}},
                    "needs_approval"},
        OutcomeCase{"egress_first_touch_hostless_url", ApprovalPolicy::OnFailure,
                    ToolEffect::Egress, false, std::nullopt, "api.example.com",
                    json{{"url", "file:///etc/hosts"}}, "needs_approval"},
        OutcomeCase{"egress_first_touch_text_with_case_and_hyphen", ApprovalPolicy::OnFailure,
                    ToolEffect::Egress, false, json(" First-Touch "), "api.example.com", kFetch,
                    "completed"},
        OutcomeCase{"egress_number_means_first_touch", ApprovalPolicy::OnFailure,
                    ToolEffect::Egress, false, json(1), std::nullopt, kFetch, "needs_approval"},
        OutcomeCase{"egress_unknown_word_means_first_touch", ApprovalPolicy::OnFailure,
                    ToolEffect::Egress, false, json("always"), "api.example.com", kFetch,
                    "completed"},
        OutcomeCase{"egress_host_compared_lower_case", ApprovalPolicy::OnFailure,
                    ToolEffect::Egress, false, std::nullopt, "api.example.com",
                    json{{"url", "HTTPS://API.Example.COM/x"}}, "completed"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(ToolDispatcherTest, WithoutSettingsTheProfilesOwnPostureIsNotConsulted) {
  // The stored profile says open, but only the settings decide: first_touch.
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure, EgressPosture::Open), false);
  // The posture is checked in three places: the setting's reader, the profile in force and the
  // outcome. An Open posture surviving in one of them would show.
  auto tool = add(dispatcher, "http_get", ToolEffect::Egress);
  EXPECT_EQ(dispatcher.configured_egress_posture(), EgressPosture::FirstTouch);
  EXPECT_EQ(dispatcher.effective_profile().egress_posture, EgressPosture::FirstTouch);
  EXPECT_EQ(dispatcher.dispatch("http_get", fetch_, kAnyCaller, 0),
            DispatchOutcome(NeedsApproval{}));
  EXPECT_EQ(tool->calls.load(), 0);

  // Stored in the same database the dispatcher uses, yet without effect, because this dispatcher
  // was given no config to read it through.
  set_egress_setting(true);
  EXPECT_EQ(dispatcher.configured_egress_posture(), EgressPosture::FirstTouch)
      << "no settings attached";
}

TEST_F(ToolDispatcherTest, ASettingThatIsNotJsonMeansFirstTouch) {
  // AppState stores the text as it is, and a bare word without quotes is not JSON. The table's
  // json("open") goes through Config::set and does mean Open, so the difference lies in how the
  // value was stored.
  ASSERT_TRUE(
      storage::AppState(*db_).set("auto_approve_egress", "open").has_value());  // not quoted
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  EXPECT_EQ(dispatcher.configured_egress_posture(), EgressPosture::FirstTouch);
}

TEST_F(ToolDispatcherTest, ACacheableToolIsServedFromTheCacheWhileTheEntryLives) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  // The lifetime is in seconds while the clock passed to dispatch is in milliseconds, so 60 here
  // spans 60'000 on that clock.
  auto tool = add(dispatcher, "weather", ToolEffect::Read, 60);
  const json args = {{"city", "Oslo"}};

  const auto first = dispatcher.dispatch("weather", args, kAnyCaller, 1'000);
  EXPECT_EQ(first, DispatchOutcome(Completed{json{{"echo", args}, {"run", 1}}, false}));
  // The helper joins the columns with a bar. The row keeps the caller's time, 1000, as its
  // creation time and the lifetime, 60, in seconds.
  EXPECT_EQ(rows(*db_, "SELECT key, tool, payload, created_at, ttl_secs FROM tool_cache"),
            std::vector<std::string>{dispatch_cache_key("weather", args) +
                                     R"(|weather|{"echo":{"city":"Oslo"},"run":1}|1000|60)"});

  // The entry was written at 1'000 and lives 60'000 ms, so 60'999 is the last millisecond at which
  // it still answers.
  const auto hit = dispatcher.dispatch("weather", args, kAnyCaller, 60'999);
  EXPECT_EQ(hit, DispatchOutcome(Completed{json{{"echo", args}, {"run", 1}}, true}));
  EXPECT_EQ(tool->calls.load(), 1);

  // Other arguments are another entry; an expired entry runs the tool again.
  EXPECT_EQ(outcome_name(dispatcher.dispatch("weather", json{{"city", "Rome"}}, kAnyCaller, 2'000)),
            std::string("completed"));
  // At 61'000 the entry is exactly 60'000 ms old, and that already counts as expired.
  EXPECT_EQ(outcome_name(dispatcher.dispatch("weather", args, kAnyCaller, 61'000)),
            std::string("completed"));
  // Run 1 was the first call, run 2 the one for the other city and run 3 the one after expiry.
  EXPECT_EQ(tool->calls.load(), 3);
  // Run 3 was stored over the expired entry with 61'000 as its new start, so one millisecond later
  // it answers.
  EXPECT_EQ(dispatcher.dispatch("weather", args, kAnyCaller, 61'001),
            DispatchOutcome(Completed{json{{"echo", args}, {"run", 3}}, true}));
}

TEST_F(ToolDispatcherTest, TheCacheKeyIgnoresTheOrderOfArgumentMembers) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  auto tool = add(dispatcher, "lookup", ToolEffect::Read, 60);
  dispatcher.dispatch("lookup", json::parse(R"({"a": 1, "b": 2})"), kAnyCaller, 0);
  // The same two members in the other order must find the entry the first call stored.
  const auto again = dispatcher.dispatch("lookup", json::parse(R"({"b":2,"a":1})"), kAnyCaller, 1);
  EXPECT_STREQ(outcome_name(again), "cached");
  EXPECT_EQ(tool->calls.load(), 1);
}

TEST_F(ToolDispatcherTest, ACacheHitAnswersBeforeTheApprovalCheck) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnRequest));
  auto tool = add(dispatcher, "report", ToolEffect::Write, 60);
  const json args = {{"n", 1}};
  // Planted directly, because under OnRequest a dispatch of this write tool would stop at the
  // approval and never fill the cache.
  ASSERT_TRUE(storage::ToolCache(*db_)
                  .write(dispatch_cache_key("report", args), "report", R"({"ok":true})", 0, 60)
                  .has_value());
  EXPECT_EQ(dispatcher.dispatch("report", args, kAnyCaller, 10),
            DispatchOutcome(Completed{json{{"ok", true}}, true}));
  // Zero runs: the answer is the planted payload, although the policy would have asked for a call
  // that missed.
  EXPECT_EQ(tool->calls.load(), 0);
}

TEST_F(ToolDispatcherTest, ACachedPayloadThatIsNotJsonReadsAsNull) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  add(dispatcher, "lookup", ToolEffect::Read, 60);
  // The cache takes the payload as plain text, so a broken one can be planted without going
  // through the JSON writer.
  ASSERT_TRUE(storage::ToolCache(*db_)
                  .write(dispatch_cache_key("lookup", json::object()), "lookup", "{broken", 0, 60)
                  .has_value());
  EXPECT_EQ(dispatcher.dispatch("lookup", json::object(), kAnyCaller, 1),
            DispatchOutcome(Completed{nullptr, true}));
}

TEST_F(ToolDispatcherTest, AFailingCacheReadCountsAsAMiss) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  auto tool = add(dispatcher, "lookup", ToolEffect::Read, 60);
  // A blob in the payload column makes the read itself fail, which is another path than finding no
  // entry. The row is otherwise valid and alive at time 1.
  exec(*db_, "INSERT INTO tool_cache (key, tool, payload, created_at, ttl_secs) VALUES ('" +
                 dispatch_cache_key("lookup", json::object()) + "', 'lookup', x'00', 0, 60)");
  EXPECT_STREQ(outcome_name(dispatcher.dispatch("lookup", json::object(), kAnyCaller, 1)),
               "completed");
  EXPECT_EQ(tool->calls.load(), 1);
}

TEST_F(ToolDispatcherTest, ToolsWithoutALifetimeAreNeverCached) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  auto tool = add(dispatcher, "fs_read", ToolEffect::Read);
  dispatcher.dispatch("fs_read", json::object(), kAnyCaller, 0);
  // Planted under the very key the next dispatch would use, so a lookup would find it and answer
  // 1.
  ASSERT_TRUE(storage::ToolCache(*db_)
                  .write(dispatch_cache_key("fs_read", json::object()), "fs_read", "1", 0, 60)
                  .has_value());
  EXPECT_STREQ(outcome_name(dispatcher.dispatch("fs_read", json::object(), kAnyCaller, 1)),
               "completed");
  EXPECT_EQ(tool->calls.load(), 2);
  // The planted row is still the sole one: without a lifetime the tool's two runs neither read the
  // cache nor wrote to it.
  EXPECT_EQ(rows(*db_, "SELECT payload FROM tool_cache"), std::vector<std::string>{"1"});
}

TEST_F(ToolDispatcherTest, AToolErrorReachesTheModelUnchangedAndIsNotCached) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  // The lifetime of 60 matters: a success of this tool would be stored, so the empty table below
  // is due to the failure.
  add(dispatcher, "fs_read", ToolEffect::Read, 60, "path escapes the workspace");
  EXPECT_EQ(dispatcher.dispatch("fs_read", json::object(), kAnyCaller, 0),
            DispatchOutcome(Failed{"path escapes the workspace"}));
  EXPECT_TRUE(rows(*db_, "SELECT * FROM tool_cache").empty());
}

// A tool that never runs unasked; its arguments must name a "card".
class AskingTool : public FakeTool {
 public:
  using FakeTool::FakeTool;
  bool always_asks() const override { return true; }
  // The shape is tested before the member, so null arguments are refused in the same way as an
  // object without a card.
  std::optional<std::string> refusal_before_approval(const json& args) const override {
    if (args.is_object() && args.contains("card")) return std::nullopt;
    return "name the card";
  }
};

TEST_F(ToolDispatcherTest, AToolThatAlwaysAsksRunsOnlyOnceApproved) {
  // Even a policy that never asks, and a result in the cache, do not run it.
  auto dispatcher = make(profile_with(ApprovalPolicy::Never));
  auto shared = std::make_shared<FakeTool::Shared>();
  // Given a lifetime on purpose, so that the planted cache entry would be served if the cache were
  // asked first.
  dispatcher.register_handler("propose",
                              std::make_unique<AskingTool>(ToolEffect::Write, 60, shared));
  const json named = {{"card", "c"}};
  ASSERT_TRUE(storage::ToolCache(*db_).write(dispatch_cache_key("propose", named), "propose",
                                             "\"stale\"", 0, 60));
  // Complete arguments lead to a question, incomplete ones to a refusal in the tool's own words,
  // without asking the user.
  const std::vector<std::pair<json, DispatchOutcome>> cases = {
      {named, NeedsApproval{}},
      {json::object(), Failed{"name the card"}},
      {json(nullptr), Failed{"name the card"}},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(dispatcher.dispatch("propose", args, kAnyCaller, 0), expected) << args.dump();
  }
  EXPECT_EQ(shared->calls.load(), 0);
  // An approved call skips the always_asks test; otherwise this tool would ask again and could not
  // run at all.
  EXPECT_STREQ(outcome_name(dispatcher.execute_approved("propose", named, kAnyCaller, 0)),
               "completed");
  EXPECT_EQ(shared->calls.load(), 1);
}

TEST_F(ToolDispatcherTest, AnApprovedCallRunsWithoutCacheLookupOrProfileCheck) {
  auto dispatcher = make(profile_with(ApprovalPolicy::UnlessTrusted));
  auto tool = add(dispatcher, "fs_write", ToolEffect::Write, 60);
  const json args = {{"path", "a.md"}};
  // The payload is a JSON text, quotes included, so it reads back as the string stale and cannot
  // be mistaken for the fake tool's echo.
  ASSERT_TRUE(storage::ToolCache(*db_).write(dispatch_cache_key("fs_write", args), "fs_write",
                                             "\"stale\"", 0, 60));

  // The entry does answer an ordinary dispatch, even under UnlessTrusted. That makes the next
  // check meaningful: the approved call has this entry in reach and passes it by.
  EXPECT_EQ(dispatcher.dispatch("fs_write", args, kAnyCaller, 10),
            DispatchOutcome(Completed{"stale", true}));
  EXPECT_EQ(dispatcher.execute_approved("fs_write", args, kAnyCaller, 10),
            DispatchOutcome(Completed{json{{"echo", args}, {"run", 1}}, false}));
  // Its result replaces the cached one.
  EXPECT_EQ(dispatcher.dispatch("fs_write", args, kAnyCaller, 20),
            DispatchOutcome(Completed{json{{"echo", args}, {"run", 1}}, true}));
}

TEST_F(ToolDispatcherTest, AnApprovedFetchRemembersItsHostUnderFirstTouchOnly) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  auto tool = add(dispatcher, "http_get", ToolEffect::Egress);
  // Upper-case letters, a port and a query are all here to be dropped: the rule that gets stored
  // holds just the host in lower case.
  const json args = {{"url", "https://API.Example.com:8443/v1?q=1"}};

  EXPECT_EQ(dispatcher.dispatch("http_get", args, kAnyCaller, 0), DispatchOutcome(NeedsApproval{}));
  EXPECT_TRUE(remembered_hosts().empty()) << "asking remembers nothing";
  EXPECT_STREQ(outcome_name(dispatcher.execute_approved("http_get", args, kAnyCaller, 5)),
               "completed");
  EXPECT_EQ(remembered_hosts(), std::vector<std::string>{"api.example.com"});
  // fetch_ has the same host with another path and no port, and it now runs unasked, since
  // approval holds for the host and not for one address.
  EXPECT_STREQ(outcome_name(dispatcher.dispatch("http_get", fetch_, kAnyCaller, 6)), "completed");
  EXPECT_EQ(tool->calls.load(), 2);

  // The four values cover Open and Gated, each once as a boolean and once as text. Under none of
  // them may the new host join the one remembered earlier.
  for (const json& setting : {json(true), json(false), json("open"), json("gated")}) {
    set_egress_setting(setting);
    dispatcher.execute_approved("http_get", json{{"url", "https://new.example.org/"}}, kAnyCaller,
                                7);
    EXPECT_EQ(remembered_hosts(), std::vector<std::string>{"api.example.com"}) << setting.dump();
  }
}

TEST_F(ToolDispatcherTest, OnlyAnApprovedEgressToolRemembersAHost) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  add(dispatcher, "fs_write", ToolEffect::Write);
  add(dispatcher, "http_get", ToolEffect::Egress, std::nullopt, "connection refused");
  // This call has a URL as well, but the tool's effect is Write, so the host is not looked at.
  dispatcher.execute_approved("fs_write", json{{"url", "https://write.example/"}}, kAnyCaller, 1);
  EXPECT_TRUE(remembered_hosts().empty());
  // The approval counts, not the outcome of the fetch.
  EXPECT_EQ(dispatcher.execute_approved("http_get", json{{"url", "https://down.example/"}},
                                        kAnyCaller, 2),
            DispatchOutcome(Failed{"connection refused"}));
  EXPECT_EQ(remembered_hosts(), std::vector<std::string>{"down.example"});
  // A text without a host gives nothing to remember; the call itself still goes ahead to the tool.
  dispatcher.execute_approved("http_get", json{{"url", "not a url"}}, kAnyCaller, 3);
  EXPECT_EQ(remembered_hosts(), std::vector<std::string>{"down.example"});
}

TEST_F(ToolDispatcherTest, AnEgressToolRunsWithAFreshGateOfHostsAndPosture) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  auto tool = add(dispatcher, "http_get", ToolEffect::Egress);
  // Added out of alphabetical order; the gate keeps its hosts in a set, so the order of approval
  // does not matter to it.
  approve_host("b.example");
  approve_host("a.example");
  set_egress_setting(true);

  dispatcher.dispatch("http_get", fetch_, kAnyCaller, 0);
  // A reference into the shared block, so after the approved call further down the same name shows
  // the newer gate.
  const auto& gate = tool->last_gate;
  if (!gate) FAIL() << "the tool was handed no gate";
  EXPECT_EQ(gate->posture, EgressPosture::Open);
  EXPECT_EQ(gate->approved_hosts, (std::set<std::string, std::less<>>{"a.example", "b.example"}));

  // Changed after the first run to show that the gate is not kept from one call to the next.
  set_egress_setting(json("first_touch"));
  approve_host("c.example");
  dispatcher.execute_approved("http_get", json{{"url", "https://d.example/"}}, kAnyCaller, 0);
  if (!gate) FAIL() << "the approved call was handed no gate";
  EXPECT_EQ(gate->posture, EgressPosture::FirstTouch);
  // The four are a, b and c from approve_host, and d, which execute_approved stored before
  // building the gate. The host of the first dispatch is missing because dispatch itself remembers
  // nothing.
  EXPECT_EQ(gate->approved_hosts.size(), 4u) << "rules remembered since, d included";
  EXPECT_TRUE(gate->approved_hosts.contains("d.example"));
}

TEST_F(ToolDispatcherTest, RegisteringUnderATakenNameReplacesTheHandler) {
  auto dispatcher = make(profile_with(ApprovalPolicy::OnRequest));
  // Under OnRequest this write tool would ask and the read tool that replaces it does not, so the
  // outcome alone already tells which one is registered.
  auto first = add(dispatcher, "tool", ToolEffect::Write);
  auto second = add(dispatcher, "tool", ToolEffect::Read);
  EXPECT_STREQ(outcome_name(dispatcher.dispatch("tool", json::object(), kAnyCaller, 0)),
               "completed");
  EXPECT_EQ(first->calls.load(), 0);
  EXPECT_EQ(second->calls.load(), 1);
  EXPECT_EQ(dispatcher.handler("tool")->effect(), ToolEffect::Read);
  EXPECT_EQ(dispatcher.handler("other"), nullptr);
}

TEST_F(ToolDispatcherTest, ThePermissionTextNamesTheProfileInForce) {
  const auto builtins = safety::PermissionProfile::builtins({"/vault"});
  // Nothing is stored in the settings here, so the start-up profile handed to make is the one in
  // force. The indexes rely on the order in which builtins returns its profiles.
  EXPECT_EQ(make(builtins[0]).permission_context_body(), "active permission profile: :read_only");
  EXPECT_EQ(make(builtins[2]).permission_context_body(), builtins[2].permission_context_body());
}

// The setting "permission_profile" chooses a built-in profile over the
// start-up profile's roots; nothing, null or "" keeps the start-up profile,
// and a value naming no profile (stored by an older version or written into
// the database by another process) reads as ":read_only", never as the
// looser start-up profile. The choice decides whether a write asks first,
// and the model's text follows it.
TEST_F(ToolDispatcherTest, TheProfileSettingChoosesABuiltInProfileOrKeepsTheStartUpOne) {
  struct Case {
    const char* name;
    // None removes the entry, while json(nullptr) stores a JSON null; these are two ways to the
    // same result and each has a row.
    std::optional<json> stored;
    std::string profile;
    ApprovalPolicy approval;
    // Whether the profile's summary says that writing is possible; it also tells the loop whether
    // there are roots to compare.
    bool writable;
  };
  const std::vector<Case> cases{
      {"absent", std::nullopt, "test", ApprovalPolicy::OnFailure, true},
      {"null", json(nullptr), "test", ApprovalPolicy::OnFailure, true},
      {"empty", json(""), "test", ApprovalPolicy::OnFailure, true},
      {"unknown", json(":everything"), ":read_only", ApprovalPolicy::OnRequest, false},
      {"other case", json(":READ_ONLY"), ":read_only", ApprovalPolicy::OnRequest, false},
      {"no colon", json("read_only"), ":read_only", ApprovalPolicy::OnRequest, false},
      {"leading blank", json(" :workspace"), ":read_only", ApprovalPolicy::OnRequest, false},
      {"not a text", json(1), ":read_only", ApprovalPolicy::OnRequest, false},
      {"an object", json{{"name", ":workspace"}}, ":read_only", ApprovalPolicy::OnRequest, false},
      {"read only", json(":read_only"), ":read_only", ApprovalPolicy::OnRequest, false},
      {"workspace", json(":workspace"), ":workspace", ApprovalPolicy::OnRequest, true},
      {"strict", json(":workspace_strict"), ":workspace_strict", ApprovalPolicy::UnlessTrusted,
       true},
  };
  // OnFailure occurs in this table just with the start-up profile, so a write that runs unasked
  // shows that no built-in profile took over. One dispatcher serves all rows, which proves that
  // the setting is read again for each call.
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  auto writer = add(dispatcher, "writer", ToolEffect::Write);
  // Set once for the whole loop: the posture must stay Gated whichever profile the other setting
  // selects.
  set_egress_setting(json("gated"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) {
      ASSERT_TRUE(config::Config(*db_).set("permission_profile", *c.stored).has_value());
    } else {
      // Removes what an earlier row may have stored, so that the row does not depend on its place
      // in the table.
      ASSERT_TRUE(storage::AppState(*db_).remove("permission_profile").has_value());
    }
    const auto profile = dispatcher.effective_profile();
    EXPECT_EQ(profile.name, c.profile);
    EXPECT_EQ(profile.approval_policy, c.approval);
    EXPECT_EQ(profile.summary().writable, c.writable);
    EXPECT_EQ(profile.egress_posture, EgressPosture::Gated);
    // std::get throws when the policy holds another alternative, so the roots are read just for
    // profiles that can write. They must be those of the start-up profile, since the setting
    // stores a name and no paths.
    if (c.writable) {
      EXPECT_EQ(std::get<safety::sandbox::WorkspaceWrite>(profile.sandbox_policy).writable_roots,
                std::vector<std::filesystem::path>{"/vault"});
    }
    EXPECT_EQ(dispatcher.permission_context_body(), profile.permission_context_body());
    // Of the policies in this table OnFailure alone lets a write through; OnRequest and
    // UnlessTrusted both ask.
    const bool asks = c.approval != ApprovalPolicy::OnFailure;
    // The tool and its counter are shared by all rows, so each row compares with the count it
    // started from.
    const int before = writer->calls.load();
    EXPECT_STREQ(outcome_name(dispatcher.dispatch("writer", json::object(), kAnyCaller, 0)),
                 asks ? "needs_approval" : "completed");
    EXPECT_EQ(writer->calls.load(), before + (asks ? 0 : 1));
  }
}

TEST_F(ToolDispatcherTest, ConcurrentDispatchesEachRunTheirTool) {
  // The threads share this one dispatcher without a lock around it; registration is finished
  // before the first of them starts.
  auto dispatcher = make(profile_with(ApprovalPolicy::OnFailure));
  auto tool = add(dispatcher, "lookup", ToolEffect::Read, 60);
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::atomic<int> completed{0};
  // Four threads with 25 calls each make 100 calls. Each pair of t and i occurs once, so no call
  // can be answered from an entry another one stored.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const auto outcome = dispatcher.dispatch("lookup", json{{"t", t}, {"i", i}}, kAnyCaller, 0);
        if (std::holds_alternative<Completed>(outcome)) ++completed;
      }
    });
  }
  // The totals are read after all threads have ended, so no run is still on its way.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(completed.load(), 100);
  EXPECT_EQ(tool->calls.load(), 100);
  // One row for each distinct pair: the simultaneous writes to the cache neither lost an entry nor
  // merged two.
  EXPECT_EQ(rows(*db_, "SELECT COUNT(*) FROM tool_cache"), std::vector<std::string>{"100"});
}

}  // namespace
}  // namespace tavolen::core::tools
