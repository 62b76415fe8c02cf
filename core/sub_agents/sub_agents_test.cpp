// The sub-agents of the service, run in-process with scripted turns: spawning
// under the guardrails, the actor's turns and endings, awaiting, delivery,
// redirects and cancellation.

#include "core/sub_agents/sub_agents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/chat/turn_intake.h"
#include "core/sub_agents/agent_tools.h"
#include "core/testing/run_to_end.h"
#include "core/testing/service_boot.h"
#include "core/turn_machinery/model_choice.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/vault/vault.h"
#include "protocol/id_literals.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"

namespace tavolen::core::sub_agents {
namespace {

using namespace protocol::id_literals;

using nlohmann::json;
using protocol::AgentId;
using protocol::AgentStatus;
using turns::AgentOp;
using turns::agent_op::AgentMessage;
using TurnResult = std::expected<turn_runner::TurnOutcome, Error>;

// One scripted turn as the test sees it: who runs it, with what, and the
// latch that lets it end (when turns are held).
struct Call {
  // Equals the spawned agent's id string, so a test can tell which sub-agent a turn belongs to
  // when several are live.
  std::string agent;
  // Holds the task on a sub-agent's first turn. A turn started by a queued message is expected to
  // carry that in `messages` instead, as the redirect test shows.
  std::optional<std::string> user_text;
  std::vector<AgentMessage> messages;
  // The token the turn runs under. A redirect or a cancellation fires it, and the test's copy
  // observes the same state as the turn's.
  runtime::CancellationToken token;
  // Copies of a Call must share this latch: the turn waits on its own copy while the test cancels
  // the one it received through the channel.
  runtime::CancellationToken release;
};

// Shared between the test thread and the running turns. `mutex` guards `hold` and `answer`, which
// a test may set while turns are starting; `calls` is set once in SetUp, before the scripted turn
// is installed.
struct Script {
  std::mutex mutex;
  bool hold = false;
  std::function<TurnResult(const Call&)> answer;  // default: "did " + the input
  runtime::Sender<Call> calls;
};

// Announces itself on `calls`, optionally waits for its latch or its token, then produces an
// outcome. Arguments come by value because the coroutine may still be suspended long after its
// caller's locals are gone.
runtime::Awaitable<TurnResult> scripted_turn(std::shared_ptr<Script> script, std::string agent,
                                             runtime::CancellationToken token,
                                             std::optional<std::string> text,
                                             std::vector<AgentMessage> messages) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The empty braces give this call a fresh latch of its own, so releasing one held turn leaves
  // the others waiting.
  Call call{std::move(agent), std::move(text), std::move(messages), token, {}};
  bool hold = false;
  std::function<TurnResult(const Call&)> answer;
  {
    // Both settings are copied out and the lock dropped before any co_await, since a std::mutex
    // must not stay locked across a suspension that may resume on another thread. A change made
    // later affects the turns that start after it, not this one.
    std::lock_guard lock(script->mutex);
    hold = script->hold;
    answer = script->answer;
  }
  // Sent before the wait below, so next_call can hand the test a turn that is still being held.
  // Sending after it would deadlock: the test could not release a call it had not yet received.
  Call seen = call;
  (void)script->calls.try_send(seen);
  if (hold) {
    // The `||` of the awaitable operators finishes with whichever latch fires first and cancels
    // the other wait, so a held turn ends on release or on cancellation.
    auto released = call.release.cancelled();
    auto stopped = token.cancelled();
    auto first = std::move(released) || std::move(stopped);
    co_await std::move(first);
  }
  // Checked whether or not the turn was held, and ahead of the scripted answer, so a cancelled
  // turn yields "partial" even if it was released as well.
  if (token.is_cancelled())
    co_return turn_runner::TurnOutcome{"partial", std::nullopt, true, false};
  // Runs without the script's lock, so answers of different sub-agents may overlap. An exception
  // thrown here leaves the coroutine, which is how the panic case is produced.
  if (answer) co_return answer(call);
  // With the text "look it up" the result is "did look it up". With no text and one message "x" it
  // is "did  +x", with two spaces, because the empty text still follows "did ".
  std::string said = "did " + call.user_text.value_or("");
  for (const auto& message : call.messages) said += " +" + message.body;
  co_return turn_runner::TurnOutcome{said, std::nullopt, false, false};
}

// How many of this process's open files are `path`.
std::size_t open_handles_to(const std::filesystem::path& path) {
  // Errors are swallowed: if the directory cannot be listed, the loop has nothing to visit and the
  // count is 0.
  std::error_code error;
  // The links under /proc/self/fd point at resolved paths, so the wanted path is resolved too;
  // otherwise a temp directory reached through a symlink would never match.
  const auto wanted = std::filesystem::weakly_canonical(path, error);
  std::size_t open = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // A descriptor may be closed between the listing and this read, so an unreadable link is
    // skipped rather than ending the count.
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable && target == wanted) ++open;
  }
  return open;
}

// What a turn that writes its transcript itself saw of the thread.
struct TranscriptTurn {
  std::filesystem::path path;
  // Its length doubles as the turn counter in transcript_turn, so exactly one entry must be pushed
  // per turn. No lock guards these vectors: they rely on one sub-agent's turns running one after
  // another.
  std::vector<std::size_t> items_before;  // the history's size as each turn began
  std::vector<std::size_t> open_handles;  // the transcript's open files during each turn
};

// A turn that reopens its thread as a real turn does, appends "turn N" and
// waits for it to be written; the first turn queues one more message to the
// sub-agent, so that a second turn follows.
runtime::Awaitable<TurnResult> transcript_turn(
    std::shared_ptr<turn_machinery::TurnMachinery> service,
    std::shared_ptr<threads::ThreadStore> threads, protocol::ThreadId thread_id, AgentId agent,
    std::shared_ptr<TranscriptTurn> seen) {
  auto resuming = threads->resume(thread_id);
  auto opened = co_await std::move(resuming);
  if (!opened) co_return std::unexpected(opened.error());
  auto reading = opened->recorder.history();
  auto history = co_await std::move(reading);
  if (!history) co_return std::unexpected(Error::io(std::move(history).error()));
  seen->path = opened->recorder.path();
  seen->items_before.push_back(history->items.size());
  // Taken after the push above, so the first turn gets 1 and the second 2.
  const std::size_t turn = seen->items_before.size();
  std::vector<rollout::RolloutItem> said{
      rollout::RolloutItem::AssistantMessage{"turn " + std::to_string(turn)}};
  auto recording = opened->recorder.record(std::move(said));
  if (auto recorded = co_await std::move(recording); !recorded) {
    co_return std::unexpected(Error::io(std::move(recorded).error()));
  }
  // The flush makes the line visible to the next turn, which reads the history afresh and is
  // expected to find one item there.
  auto flushing = opened->recorder.flush();
  if (auto flushed = co_await std::move(flushing); !flushed) {
    co_return std::unexpected(Error::io(std::move(flushed).error()));
  }
  // Counted while `opened` is still alive, so this turn's own writer is included and the expected
  // count is 1. A count of 2 would mean that an earlier writer still had the file open.
  seen->open_handles.push_back(open_handles_to(seen->path));
  // Limited to the first turn; queueing on every turn would keep the sub-agent going until its
  // turn limit.
  if (turn == 1) {
    AgentOp more = *turns::new_agent_message("agent:parent"_agent, 5, "more");
    (void)service->turns()->try_deliver(agent, more);
  }
  co_return turn_runner::TurnOutcome{"turn", std::nullopt, false, false};
}

// Boots a whole service over a temp directory and a fake provider, then swaps the turn function
// for the script. Tests drive the real spawning, awaiting and delivery code, while next_call and
// the latches decide when a turn is seen and when it ends.
class SubAgentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops the test body from running, so the tests may use core_ and service_
    // without checking them.
    auto booted =
        tavolen::testing::boot_service_against(runtime_.executor(), server_, temp_.path());
    ASSERT_TRUE(booted) << booted.error().to_string();
    core_ = booted->core;
    service_ = booted->service;
    // The capacity far exceeds the 64 turns of the largest tests, so the ignored result of
    // try_send does not hide a lost call.
    auto [sender, receiver] = runtime::channel<Call>(runtime_.executor(), 4096);
    script_->calls = std::move(sender);
    calls_ = std::move(receiver);
    auto script = script_;
    // The lambda owns a share of the script rather than pointing at the fixture, so a turn that
    // outlasts the test body still has a valid script.
    core_->sub_agents->set_turn(
        [script](const std::shared_ptr<turn_machinery::TurnMachinery>&, const protocol::ThreadId&,
                 const AgentId& agent, runtime::CancellationToken token,
                 std::optional<std::string> text, std::vector<AgentMessage> messages) {
          return scripted_turn(script, agent.str(), std::move(token), std::move(text),
                               std::move(messages));
        });
    // Long enough that an await in these tests ends because the sub-agent ended or a token fired.
    // The test about losing the race sets 0 and later puts this value back.
    core_->sub_agents->set_await_timeout(std::chrono::hours(1));
    // Subscribed before a test registers or spawns anything, so events_of can see an agent's
    // history from its "spawned" event on.
    events_ = deps().agents->subscribe();
  }

  // Every wait of these tests goes through run, bounded: one that has lost
  // its wake-up (an actor asleep on a state that changed without a message)
  // fails in the test that lost it rather than hang the whole run.
  template <class T>
  T run(runtime::Awaitable<T> work) {
    return tavolen::testing::run_to_end(runtime_, std::move(work));
  }

  // A guardrail refusal is a successful answer with status "blocked" and comes back as is; an
  // error fails the test. Since EXPECT does not stop the test, null JSON is returned in that case.
  json spawn(const std::string& caller, json args,
             runtime::CancellationToken token = runtime::CancellationToken()) {
    auto spawned =
        run(spawn_agent_tool(deps(), AgentId(caller), std::move(args), std::move(token)));
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().to_string());
    return spawned ? *spawned : json();
  }

  // Gives back the "results" array alone. Callers pass a braced list such as {id}, which becomes a
  // JSON array because its elements are strings and not key-value pairs.
  json await(const std::string& caller, json ids,
             runtime::CancellationToken token = runtime::CancellationToken()) {
    auto awaited = run(await_agents_tool(deps(), AgentId(caller), {{"agent_ids", std::move(ids)}},
                                         std::move(token)));
    EXPECT_TRUE(awaited) << (awaited ? "" : awaited.error().to_string());
    return awaited ? (*awaited)["results"] : json();
  }

  // Blocks until a turn starts that has not been received yet. Calling it right after a spawn is
  // what ties a Call to the id just returned.
  Call next_call() {
    // The lambda takes a pointer instead of capturing: its closure is a temporary that dies at the
    // end of this statement, before run resumes the coroutine, so a capture would dangle.
    auto receiving = [](runtime::Receiver<Call>* calls) -> runtime::Awaitable<Call> {
      auto next = calls->recv();
      auto call = co_await std::move(next);
      co_return std::move(*call);
    }(&calls_);
    return run(std::move(receiving));
  }

  // Must come before the spawn it is meant for, since a turn reads the flag once, as it starts.
  void hold_turns() {
    std::lock_guard lock(script_->mutex);
    script_->hold = true;
  }

  // Writes a roster row directly, with no actor and no thread behind the made-up thread id. The
  // agent can be a caller or an ancestor, but it needs mailbox_for before a test can read what is
  // delivered to it.
  void register_agent(const std::string& id, std::optional<std::string> parent,
                      std::optional<std::string> flavor = std::nullopt) {
    deps().agents->with([&](agents::AgentRegistry& r) {
      agents::RosterRow row;
      row.id = AgentId(id);
      if (parent) row.parent_id.emplace(*parent);
      row.label = id;
      row.thread_id = protocol::ThreadId("thread-of-" + id);
      row.flavor = std::move(flavor);
      r.register_agent(std::move(row));
    });
  }

  // A stand-in actor for a registered agent: what is delivered to it lands
  // in the returned queue.
  runtime::Receiver<AgentOp> mailbox_for(const std::string& id) {
    auto [sender, receiver] = runtime::channel<AgentOp>(runtime_.executor(), 4096);
    service_->turns()->add_mailbox(AgentId(id), std::move(sender));
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(receiver);
  }

  // Takes ops in delivery order. The callers' std::get<AgentMessage> throws on another kind of op,
  // so an unexpected op fails the test as well.
  AgentOp next_op(runtime::Receiver<AgentOp>& queue) {
    auto receiving = [](runtime::Receiver<AgentOp>* q) -> runtime::Awaitable<AgentOp> {
      auto next = q->recv();
      auto op = co_await std::move(next);
      co_return std::move(*op);
    }(&queue);
    return run(std::move(receiving));
  }

  // Copies the status out under the registry's lock; nullopt means the agent has no row, which
  // differs from every real status in a comparison.
  std::optional<AgentStatus> status_of(const std::string& id) {
    return deps().agents->with([&](const agents::AgentRegistry& r) {
      const auto row = r.get(AgentId(id));
      return row ? std::optional<AgentStatus>(row->status) : std::nullopt;
    });
  }

  // Drains the subscription without waiting and discards events of other agents, so a second call,
  // even for another id, sees just what was published since.
  std::vector<json> events_of(const std::string& id) {
    std::vector<json> seen;
    while (auto event = events_.try_recv()) {
      auto wire = protocol::to_json(*event);
      if (wire["agentId"] == id) seen.push_back(std::move(wire));
    }
    return seen;
  }

  // Whether `key` could be set in the service's config.
  bool set_setting(std::string_view key, const json& value) {
    const auto config = deps().config;
    return config && config->set(key, value).has_value();
  }

  void write_flavor(const std::string& name, const std::string& policy) {
    const auto vault_root = deps().vault_root;
    // FAIL returns from this helper and not from the test, which goes on and then fails where it
    // needs the flavor.
    if (!vault_root) FAIL() << "the service has no vault";
    const auto dir = vault::flavors_dir_of(*vault_root) / name;
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a spawn can read it.
    std::ofstream(dir / "FLAVOR.md") << "---\nname: " << name << "\ndescription: d\n---\nBody";
    // An empty policy leaves tavolen.yaml out altogether, which gives a flavor without spawn
    // rules.
    if (!policy.empty()) std::ofstream(dir / "tavolen.yaml") << policy;
  }

  // Members are destroyed in reverse order: the receivers, script, service and core go first, then
  // the runtime they use, then the fake server, and the directory with the service's files last.
  // Keep new members in an order that preserves this.
  tavolen::testing::TempDir temp_;
  tavolen::testing::FakeProviderServer server_;
  runtime::Runtime runtime_{2};
  // The sub-agents of the booted core, with its turn machinery.
  sub_agents::SubAgentDeps deps() const { return core_->sub_agent_work(); }

  std::shared_ptr<service::Core> core_;
  std::shared_ptr<turn_machinery::TurnMachinery> service_;
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  runtime::Receiver<Call> calls_;
  runtime::BroadcastReceiver<agents::AgentEvent> events_;
};

TEST_F(SubAgentsTest, ASubAgentRunsOneTurnReportsToItsParentAndCommitsDone) {
  // Gives the sub-agent a live ancestor under the supervisor, so its report has an agent to go to.
  register_agent("agent:parent", std::string(protocol::kSupervisorAgentId));
  auto parent = mailbox_for("agent:parent");
  write_flavor("researcher", "");
  const json started = spawn("agent:parent", {{"task", "look it up"},
                                              {"label", "Research"},
                                              {"flavor", "researcher"},
                                              {"visibility", "visible"},
                                              {"task_title", "Find it"}});
  const std::string id = started["agent_id"];
  // The flavor "researcher" and the label "Research" in lower case form the prefix
  // "agent:researcher-research-". The rest differs per spawn, so just the prefix is checked.
  EXPECT_TRUE(id.starts_with("agent:researcher-research-")) << id;
  EXPECT_EQ(started["status"], "running");
  EXPECT_EQ(started["task_title"], "Find it");
  const auto call = next_call();
  EXPECT_EQ(call.agent, id);
  EXPECT_EQ(call.user_text, "look it up");

  // Waiting for the end here settles everything below: report, status and events are then read
  // without further waiting for the sub-agent.
  const json results = await("agent:parent", {id});
  EXPECT_EQ(results, (json::array({{{"agent_id", id}, {"status", "done"}}})));
  const auto report = std::get<AgentMessage>(next_op(parent));
  EXPECT_EQ(report.from, id);
  // Reports carry kind 1, while the redirects and hand-made messages of these tests carry 5.
  EXPECT_EQ(report.kind, 1U);
  EXPECT_EQ(report.body,
            "A background agent you launched earlier \u2014 \"[researcher] Research\" \u2014 "
            "finished.\n--- its result ---\ndid look it up\n---");
  EXPECT_EQ(status_of(id), AgentStatus::kCompleted);

  const auto events = events_of(id);
  // The order matters as well as the number: spawned, the change to done, then retired. The exact
  // comparisons below also prove that a plain ending adds no "detail" key.
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0]["kind"], "spawned");
  EXPECT_EQ(events[0]["label"], "[researcher] Research");
  EXPECT_EQ(events[0]["visibility"], "visible");
  EXPECT_EQ(events[0]["parent"], "agent:parent");
  EXPECT_EQ(events[1], (json{{"kind", "statusChanged"}, {"agentId", id}, {"status", "done"}}));
  EXPECT_EQ(events[2], (json{{"kind", "retired"}, {"agentId", id}}));
  // Collected once; then the registry answers.
  EXPECT_EQ(await("agent:parent", {id}), results);
  EXPECT_EQ(core_->sub_agents->live(), 0U);
}

// Endings that come together (and may share one roster commit) each still
// leave their roster row, status and result files, report and one work card.
TEST_F(SubAgentsTest, SixtyFourSubAgentsEndingTogetherEachLeaveEverything) {
  constexpr int kSubAgents = 64;
  // The default cap is 4, so without this the fifth spawn would be answered "blocked".
  ASSERT_TRUE(set_setting("orchestration.maxConcurrency", kSubAgents));
  // A real thread is needed here, unlike the invented ids of register_agent, because the work
  // cards are read back from it at the end.
  auto creating = deps().threads->create_thread(std::nullopt, std::nullopt, "app");
  auto created = run(std::move(creating));
  ASSERT_TRUE(created);
  const protocol::ThreadId chat = created->thread_id;
  // Hanging the parent under the chat's root makes the chain sub-agent, agent:parent, root, chat
  // thread; that is the thread in which the cards are expected.
  const std::string root = chat::ensure_thread_root(deps().agents, chat).str();
  register_agent("agent:parent", root);
  auto parent = mailbox_for("agent:parent");

  // Holding keeps all 64 alive until the last is spawned. Otherwise early ones would end during
  // the loop and the endings would not come together.
  hold_turns();
  std::vector<std::string> ids;
  std::vector<Call> calls;
  for (int i = 0; i < kSubAgents; ++i) {
    const json started = spawn("agent:parent", {{"task", "part " + std::to_string(i)},
                                                {"label", "P" + std::to_string(i)}});
    ASSERT_EQ(started["status"], "running") << started;
    ids.push_back(started["agent_id"]);
    // Received inside the loop, so calls[i] belongs to ids[i].
    calls.push_back(next_call());
  }
  // Released back to back without waiting in between, so that the endings overlap.
  for (auto& call : calls) call.release.cancel();
  const json results = await("agent:parent", ids);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kSubAgents));

  const auto& registry = *deps().agents;
  // Just the store is taken out under the registry's lock; load_all runs after the lock is
  // released. Reading the store checks what was committed, apart from the statuses held in memory.
  const auto store = registry.with([](const agents::AgentRegistry& r) { return r.persistence(); });
  if (!store) FAIL() << "the registry keeps no roster";
  std::map<std::string, AgentStatus> stored;
  for (const auto& row : store->load_all()) stored[row.id.str()] = row.status;
  // A set, because the order of overlapping reports is not fixed. Exactly 64 ops are read, so
  // finding all 64 ids in it also proves that none of those reports was a duplicate.
  std::set<std::string> reported;
  for (int i = 0; i < kSubAgents; ++i)
    reported.insert(std::get<AgentMessage>(next_op(parent)).from);
  const auto contents = run(deps().threads->read_thread(chat));
  ASSERT_TRUE(contents);
  std::vector<std::string> cards;
  for (const auto& item : contents->items) {
    if (const auto* said = std::get_if<rollout::RolloutItem::AssistantMessage>(&item.value)) {
      cards.push_back(said->content);
    }
  }
  // With the per-title count of 1 below, this total rules out both a missing card and a surplus
  // one.
  ASSERT_EQ(cards.size(), static_cast<std::size_t>(kSubAgents));
  for (int i = 0; i < kSubAgents; ++i) {
    const auto& id = ids[static_cast<std::size_t>(i)];
    // The results follow the order of the requested ids, not the order in which the sub-agents
    // ended.
    EXPECT_EQ(results[static_cast<std::size_t>(i)], (json{{"agent_id", id}, {"status", "done"}}));
    EXPECT_EQ(status_of(id), AgentStatus::kCompleted) << id;
    EXPECT_EQ(stored[id], AgentStatus::kCompleted) << id;
    registry.with([&](const agents::AgentRegistry& r) {
      EXPECT_EQ(r.mailbox_status(AgentId(id)), AgentStatus::kCompleted) << id;
      EXPECT_EQ(r.read_acp_result(AgentId(id)), "did part " + std::to_string(i)) << id;
    });
    EXPECT_TRUE(reported.contains(id)) << id;
    // The parentheses keep titles apart: "P1" would also match the card of P10, while "(P1)" does
    // not.
    const std::string title = "(P" + std::to_string(i) + ")";
    EXPECT_EQ(
        std::ranges::count_if(
            cards, [&](const std::string& card) { return card.find(title) != std::string::npos; }),
        1)
        << title;
  }
}

// Whoever sees a sub-agent done finds its result: a watcher that looks at
// the registry (under its lock, where statuses change) while 64 endings are
// settled never finds one done without its "result.md".
TEST_F(SubAgentsTest, EverySubAgentSeenDoneHasItsResultAlready) {
  constexpr int kHelpers = 64;
  ASSERT_TRUE(set_setting("orchestration.maxConcurrency", kHelpers));
  // Sits directly under the supervisor with no chat thread, as this test looks at statuses and
  // results and not at cards.
  register_agent("agent:parent", std::string(protocol::kSupervisorAgentId));
  auto parent = mailbox_for("agent:parent");
  hold_turns();
  std::vector<std::string> ids;
  std::vector<Call> calls;
  for (int i = 0; i < kHelpers; ++i) {
    const json started = spawn("agent:parent", {{"task", "part " + std::to_string(i)}});
    ASSERT_EQ(started["status"], "running") << started;
    ids.push_back(started["agent_id"]);
    calls.push_back(next_call());
  }

  const auto& registry = *deps().agents;
  // What the watcher saw: the ids seen done, and those seen done without a
  // result.
  std::set<std::string> seen_done, done_without_result;
  // Row and result are read under one hold of the lock, so no status can change between the two
  // reads. An id is judged at its first sighting, so a result that turns up later does not clear
  // it.
  const auto look = [&] {
    registry.with([&](const agents::AgentRegistry& r) {
      for (const auto& id : ids) {
        const auto row = r.get(AgentId(id));
        // Any status other than running counts as ended here; that they all ended "done" is
        // checked separately on the await results.
        if (!row || row->status == AgentStatus::kRunning || seen_done.contains(id)) continue;
        seen_done.insert(id);
        if (!r.read_acp_result(AgentId(id))) done_without_result.insert(id);
      }
    });
  };
  // Atomic because the test thread sets it while the watcher polls it. The two sets need no lock,
  // since the test thread touches them only after the join.
  std::atomic<bool> awaited = false;
  // Started before the turns are released, so it is already polling when the first one ends. Put
  // no ASSERT between here and the join: returning with a joinable std::thread terminates the
  // process.
  std::thread watcher([&] {
    while (!awaited.load()) {
      look();
      std::this_thread::yield();
    }
  });
  for (auto& call : calls) call.release.cancel();
  const json results = await("agent:parent", ids);
  awaited = true;
  watcher.join();
  // Picks up endings that came after the watcher's last pass, without which seen_done could stop
  // short of 64.
  look();

  ASSERT_EQ(results.size(), static_cast<std::size_t>(kHelpers));
  for (const auto& entry : results) EXPECT_EQ(entry["status"], "done") << entry;
  EXPECT_EQ(seen_done.size(), static_cast<std::size_t>(kHelpers));
  // The streamed text is evaluated only when the expectation fails, and the set then has a first
  // element to dereference.
  EXPECT_TRUE(done_without_result.empty())
      << done_without_result.size() << " seen done before their result, e.g. "
      << *done_without_result.begin();
}

// Runs a table of callers and arguments through the real tool, checking the exact refusal text or
// that the sub-agent runs.
TEST_F(SubAgentsTest, GuardrailsRefuseInOrder) {
  register_agent("agent:a", std::string(protocol::kSupervisorAgentId));
  register_agent("agent:a:b", std::string("agent:a"));  // lineage of 3
  // Written with a capital yet refused as `none`, so the policy word is not case-sensitive here.
  write_flavor("lead-none", "can_spawn: None\n");
  write_flavor("lead-any", "can_spawn: any\n");
  write_flavor("lead-list", "can_spawn: [writer]\n");
  write_flavor("writer", "");
  register_agent("agent:none", std::string(protocol::kSupervisorAgentId), "lead-none");
  register_agent("agent:any", std::string(protocol::kSupervisorAgentId), "lead-any");
  register_agent("agent:list", std::string(protocol::kSupervisorAgentId), "lead-list");
  register_agent("agent:broken", std::string(protocol::kSupervisorAgentId), "../gone");
  struct Case {
    const char* caller;
    json args;
    std::optional<std::string> reason;  // none: spawned
  };
  // In the depth case the lineage is supervisor, agent:a, agent:a:b, which is 3 and equals
  // maxDepth. The flavor "nobody" was never written, so that request is refused as an unflavored
  // one.
  const Case cases[] = {
      {"agent:a:b",
       {{"task", "t"}},
       "agent depth cap reached: the parent is already 3 deep and orchestration.maxDepth = 3, so "
       "a child would exceed it. Do this work inline instead of spawning another level."},
      {"agent:none",
       {{"task", "t"}, {"flavor", "writer"}},
       "the `lead-none` flavor is not allowed to spawn sub-agents (can_spawn: none); do this work "
       "inline instead."},
      {"agent:list",
       {{"task", "t"}, {"flavor", "nobody"}},
       "the `lead-list` flavor may only spawn [writer]; an unflavored sub-agent is not allowed "
       "\u2014 pick one of those flavors."},
      {"agent:list", {{"task", "t"}, {"flavor", "writer"}}, std::nullopt},
      {"agent:any", {{"task", "t"}}, std::nullopt},
      {"agent:broken", {{"task", "t"}}, std::nullopt},  // an unloadable parent flavor gates nothing
      {"agent:a", {{"task", "t"}}, std::nullopt},       // a lineage of 2 may spawn
  };
  std::vector<std::string> spawned;
  for (const auto& c : cases) {
    const json answer = spawn(c.caller, c.args);
    if (c.reason) {
      EXPECT_EQ(answer, (json{{"status", "blocked"}, {"reason", *c.reason}})) << c.caller;
    } else {
      EXPECT_EQ(answer["status"], "running") << c.caller;
      spawned.push_back(answer["agent_id"]);
    }
  }
  // The supervisor collects sub-agents that its children spawned, so an ancestor further up than
  // the parent may await them too.
  for (const auto& id : spawned) await(std::string(protocol::kSupervisorAgentId), {id});
  EXPECT_EQ(core_->sub_agents->live(), 0U);
  // Calls the tool directly because a blank task is an error rather than a "blocked" answer, which
  // the spawn helper would report as a failure.
  const auto failed = run(spawn_agent_tool(deps(), AgentId("agent:a"), {{"task", " "}}, {}));
  EXPECT_EQ(failed.error().own_text(), "spawn_agent: missing required string `task`");
}

TEST_F(SubAgentsTest, FourSubAgentsInTheirFirstTurnsRefuseAFifthUntilOneTurnEnds) {
  // Held turns keep their slots; with turns that end at once the cap might never be reached.
  hold_turns();
  const std::string root(protocol::kSupervisorAgentId);
  std::vector<Call> calls;
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(spawn(root, {{"task", "t"}})["agent_id"]);
    calls.push_back(next_call());
  }
  EXPECT_EQ(spawn(root, {{"task", "t"}})["reason"],
            "concurrency cap reached: orchestration.maxConcurrency = 4 background agents are "
            "already live. Collect some with await_agents before spawning more.");
  // The refused spawn took no slot, so the count stays at 4.
  EXPECT_EQ(core_->sub_agents->live(), 4U);
  // The await on the next line makes sure the first sub-agent has ended before the fifth is tried;
  // releasing alone would leave that to timing.
  calls[0].release.cancel();
  EXPECT_EQ(await(root, {ids[0]})[0]["status"], "done");
  const json fifth = spawn(root, {{"task", "t"}});
  EXPECT_EQ(fifth["status"], "running");
  // The first four calls were received in the loop and the refused spawn started no turn, so the
  // next call is the fifth's.
  next_call().release.cancel();
  for (std::size_t i = 1; i < 4; ++i) calls[i].release.cancel();
  await(root, {ids[1], ids[2], ids[3], fifth["agent_id"]});
  EXPECT_EQ(core_->sub_agents->live(), 0U);
}

TEST_F(SubAgentsTest, ASubAgentStopsAfterSeventeenTurnsAndPassesItsQueueUp) {
  register_agent("agent:parent", std::string(protocol::kSupervisorAgentId));
  auto parent = mailbox_for("agent:parent");
  std::string id;
  {
    // Every turn queues one more message to the sub-agent itself.
    std::lock_guard lock(script_->mutex);
    // With one new message per turn the queue never runs dry, so the turn limit is what ends the
    // sub-agent. It is set before the spawn, because the first turn already needs it.
    script_->answer = [this](const Call& call) -> TurnResult {
      AgentOp more = *turns::new_agent_message("agent:parent"_agent, 5, "more");
      (void)service_->turns()->try_deliver(AgentId(call.agent), more);
      return turn_runner::TurnOutcome{"turn", std::nullopt, false, false};
    };
  }
  id = spawn("agent:parent", {{"task", "loop"}})["agent_id"];
  // Reaching the limit still counts as "done", not as a failure.
  EXPECT_EQ(await("agent:parent", {id})[0]["status"], "done");
  // The sub-agent has ended, so no further call can arrive and draining gives the full count: one
  // turn for the task and 16 for queued messages.
  int turns = 0;
  while (calls_.try_recv()) ++turns;
  EXPECT_EQ(turns, 17);
  // The message queued by the last turn is escalated, then the report comes.
  const auto escalated = std::get<AgentMessage>(next_op(parent));
  EXPECT_EQ(escalated.body, "more");
  // Read second on purpose: the leftover message must reach the parent ahead of the report.
  const auto report = std::get<AgentMessage>(next_op(parent));
  EXPECT_TRUE(report.body.find("finished") != std::string::npos) << report.body;
}

// The writer that created a sub-agent's transcript serves its first turn;
// the transcript still reads as the meta line and then each turn's lines in
// order, one writer at a time, and no file of it is left open once the
// sub-agent has ended.
TEST_F(SubAgentsTest, ASubAgentsTranscriptHoldsItsTurnsInOrderAndIsClosedWhenItEnds) {
  register_agent("agent:parent", std::string(protocol::kSupervisorAgentId));
  auto parent = mailbox_for("agent:parent");
  auto seen = std::make_shared<TranscriptTurn>();
  // Replaces the fixture's scripted turn, so next_call and the script play no part in this test.
  // It must be set before the spawn.
  core_->sub_agents->set_turn([seen, threads = deps().threads](
                                  const std::shared_ptr<turn_machinery::TurnMachinery>& service,
                                  const protocol::ThreadId& thread_id, const AgentId& agent,
                                  const runtime::CancellationToken&,
                                  const std::optional<std::string>&,
                                  const std::vector<AgentMessage>&) {
    return transcript_turn(service, threads, thread_id, agent, seen);
  });
  const json started = spawn("agent:parent", {{"task", "write"}});
  const std::string id = started["agent_id"];
  EXPECT_EQ(await("agent:parent", {id})[0]["status"], "done");
  // The await can return before the writers have closed their files, so without this the check for
  // open handles and the reading of the file would race with them.
  run(deps().threads->wait_for_writers());

  // The first turn finds no items, so the meta line is not counted as one; the second finds the
  // single "turn 1" message.
  EXPECT_EQ(seen->items_before, (std::vector<std::size_t>{0, 1}));
  // One handle in each turn, the first included, where a second writer beside the one that created
  // the file would make it 2.
  EXPECT_EQ(seen->open_handles, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(open_handles_to(seen->path), 0U);
  std::ifstream file(seen->path);
  std::vector<json> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0]["kind"], "meta");
  EXPECT_EQ(lines[0]["threadId"], started["thread_id"]);
  EXPECT_EQ(lines[0]["source"], "spawned_agent");
  EXPECT_EQ(lines[1]["content"], "turn 1");
  EXPECT_EQ(lines[2]["content"], "turn 2");
  const auto report = std::get<AgentMessage>(next_op(parent));
  EXPECT_EQ(report.from, id);
}

TEST_F(SubAgentsTest, CancellingASubAgentEndsItCanceledWithAnEmptySummary) {
  hold_turns();
  register_agent("agent:parent", std::string(protocol::kSupervisorAgentId));
  auto parent = mailbox_for("agent:parent");
  const std::string id = spawn("agent:parent", {{"task", "t"}})["agent_id"];
  // Waits until the turn has started, so the cancellation hits a running turn and not a sub-agent
  // still on its way to one.
  next_call();
  const auto canceled = run(cancel_agent_tree(deps(), AgentId("agent:parent"), false));
  EXPECT_EQ(canceled, (std::vector<AgentId>{AgentId(id), "agent:parent"_agent}));  // by id
  // Asked by the supervisor, since the parent was canceled along with its child. The missing
  // "detail" key is part of the exact comparison.
  EXPECT_EQ(await(std::string(protocol::kSupervisorAgentId), {id}),
            (json::array({{{"agent_id", id}, {"status", "canceled"}}})));
  EXPECT_EQ(status_of(id), AgentStatus::kCanceled);
  // The parent is canceled too, so no live ancestor hears of it.
  EXPECT_FALSE(parent.try_recv());
  // Canceling again finds nothing left to end, so repeating it is harmless and returns an empty
  // list.
  EXPECT_TRUE(run(cancel_agent_tree(deps(), AgentId("agent:parent"), false)).empty());
}

TEST_F(SubAgentsTest, ARedirectRunsAfterTheTurnItInterrupts) {
  hold_turns();
  register_agent("agent:parent", std::string(protocol::kSupervisorAgentId));
  auto parent = mailbox_for("agent:parent");
  const std::string id = spawn("agent:parent", {{"task", "first"}})["agent_id"];
  // Its latch is never released; the redirect's cancellation is what ends this turn.
  const Call first = next_call();
  const auto redirected = run(
      redirect_agent_tool(deps(), AgentId("agent:parent"), {{"agent_id", id}, {"task", "second"}}));
  EXPECT_EQ(*redirected, (json{{"agent_id", id}, {"status", "redirected"}}));
  // Read from the test's copy of the token, which shows the cancellation made on the service's
  // side.
  EXPECT_TRUE(first.token.is_cancelled());
  const Call second = next_call();
  // The redirect reaches the new turn as a queued message and not as user text.
  ASSERT_EQ(second.messages.size(), 1U);
  EXPECT_EQ(second.messages[0].from, "agent:parent");
  EXPECT_EQ(second.messages[0].kind, 5U);
  EXPECT_EQ(second.messages[0].body,
            "REDIRECT from your orchestrator \u2014 STOP your current work and do this "
            "INSTEAD:\nsecond");
  second.release.cancel();
  EXPECT_EQ(await("agent:parent", {id})[0]["status"], "done");  // the last turn decides
  const auto report = std::get<AgentMessage>(next_op(parent));
  // There is no user text, so the scripted result is "did ", then " +" and the body, hence the two
  // spaces. The interrupted turn's "partial" is not what the report ends with.
  EXPECT_TRUE(report.body.ends_with("did  +" + second.messages[0].body + "\n---")) << report.body;

  struct Refusal {
    const char* caller;
    json args;
    std::string error;
  };
  register_agent("agent:sibling", std::string(protocol::kSupervisorAgentId));
  // The last case relies on the sub-agent having finished above, so this table must stay after the
  // await. The third shows that an agent does not count as its own child.
  const Refusal refusals[] = {
      {"agent:parent", {{"agent_id", "agent:nobody"}, {"task", "x"}}, "unknown agent"},
      {"agent:sibling",
       {{"agent_id", id}, {"task", "x"}},
       "not a child of this agent \u2014 refusing to redirect it"},
      {"agent:parent",
       {{"agent_id", "agent:parent"}, {"task", "x"}},
       "not a child of this agent \u2014 refusing to redirect it"},
      {"agent:parent",
       {{"agent_id", id}, {"task", "x"}},
       "agent has already finished \u2014 nothing to redirect"},
  };
  // These refusals are successful answers with an "error" key, while a missing argument, checked
  // after the loop, comes back as an error of the call.
  for (const auto& r : refusals) {
    const auto answer = run(redirect_agent_tool(deps(), AgentId(r.caller), r.args));
    EXPECT_EQ((*answer)["error"], r.error) << r.args.dump();
  }
  // The task is absent too, yet the error names `agent_id`, so that argument is checked first.
  EXPECT_EQ(run(redirect_agent_tool(deps(), AgentId("agent:parent"), {{"agent_id", " "}}))
                .error()
                .own_text(),
            "redirect_agent: missing required string `agent_id`");
}

TEST_F(SubAgentsTest, AnIdleSubAgentWaitsForItsRunningDescendant) {
  hold_turns();
  // Supervisor, parent, child and grandchild make a lineage of 4; under the default of 3 the child
  // could not spawn.
  ASSERT_TRUE(set_setting("orchestration.maxDepth", 4));
  register_agent("agent:parent", std::string(protocol::kSupervisorAgentId));
  auto parent = mailbox_for("agent:parent");
  const std::string child = spawn("agent:parent", {{"task", "c"}})["agent_id"];
  const Call child_turn = next_call();
  const std::string grandchild = spawn(child, {{"task", "g"}})["agent_id"];
  const Call grandchild_turn = next_call();
  child_turn.release.cancel();  // the child now has nothing queued but a running descendant
  // It does not matter which turn ends first: a report that arrives early is queued, and the child
  // runs it as its next turn either way.
  grandchild_turn.release.cancel();
  const Call report_turn = next_call();  // the grandchild's report wakes the child
  EXPECT_EQ(report_turn.agent, child);
  ASSERT_EQ(report_turn.messages.size(), 1U);
  EXPECT_EQ(report_turn.messages[0].from, grandchild);
  EXPECT_EQ(core_->sub_agents->live(), 1U);  // only the turn that runs holds a slot
  report_turn.release.cancel();
  // The child is done only after the turn for the grandchild's report, not after its first turn.
  EXPECT_EQ(await("agent:parent", {child})[0]["status"], "done");
  EXPECT_TRUE(std::get<AgentMessage>(next_op(parent)).body.find("finished") != std::string::npos);
}

TEST_F(SubAgentsTest, AwaitEntriesCoverEveryWayASubAgentCanStand) {
  const std::string root(protocol::kSupervisorAgentId);
  register_agent("agent:parent", root);
  register_agent("agent:other", root);
  {
    std::lock_guard lock(script_->mutex);
    // The throw stands for a crash inside a turn. It must surface as a failed sub-agent and leave
    // the service running.
    script_->answer = [](const Call& call) -> TurnResult {
      if (call.user_text == "panic") throw std::runtime_error("bad state");
      return turn_runner::TurnOutcome{"ok", std::nullopt, false, false};
    };
  }
  const std::string panics = spawn("agent:parent", {{"task", "panic"}})["agent_id"];
  const std::string fine = spawn("agent:parent", {{"task", "fine"}})["agent_id"];
  // A handle that finished with an error and has no actor behind it, for the case where the run
  // itself broke rather than reported a status.
  SubAgentRun broken;
  broken.finish(std::unexpected(Error::internal("the runtime stopped it")));
  // Registered as a child of the caller, so the await gets past the parentage check and reaches
  // the broken handle.
  register_agent("agent:broken", std::string("agent:parent"));
  core_->sub_agents->put_handle("agent:broken"_agent, broken);

  // Eight inputs give six entries: the empty string and the number 7 are dropped without one,
  // while the repeated id is answered twice.
  const json results = await(
      "agent:parent", {panics, fine, fine, "agent:broken", "agent:other", "agent:nobody", "", 7});
  EXPECT_EQ(
      results,
      (json::array({
          {{"agent_id", panics}, {"detail", "sub-agent actor task panicked"}, {"status", "failed"}},
          {{"agent_id", fine}, {"status", "done"}},
          {{"agent_id", fine}, {"status", "done"}},  // the registry's answer
          {{"agent_id", "agent:broken"},
           {"error", "background agent task failed: the runtime stopped it"},
           {"status", "error"}},
          {{"agent_id", "agent:other"},
           {"error", "not a child of this agent \u2014 refusing to collect it"},
           {"status", "error"}},
          {{"agent_id", "agent:nobody"},
           {"error", "unknown or already-collected background agent"},
           {"status", "error"}},
      })));
  EXPECT_EQ(status_of(panics), AgentStatus::kFailed);
  // The core goes on after a panic.
  EXPECT_EQ(spawn("agent:parent", {{"task", "again"}})["status"], "running");

  // A string where an array is expected gets the same error as a missing argument. An array
  // without a usable id, checked next, has an error of its own.
  const auto bad = run(await_agents_tool(deps(), AgentId(root), {{"agent_ids", "x"}}, {}));
  EXPECT_EQ(bad.error().own_text(), "await_agents: missing required array `agent_ids`");
  const auto empty =
      run(await_agents_tool(deps(), AgentId(root), {{"agent_ids", {"", " ", 1}}}, {}));
  EXPECT_EQ(empty.error().own_text(), "await_agents: `agent_ids` must list at least one agent id");
}

TEST_F(SubAgentsTest, AnAwaitThatLosesItsRaceLeavesTheSubAgentAwaitable) {
  hold_turns();
  const std::string root(protocol::kSupervisorAgentId);
  const std::string id = spawn(root, {{"task", "t"}})["agent_id"];
  const Call call = next_call();
  // With the turn held, a zero timeout makes the await lose its race at once.
  core_->sub_agents->set_await_timeout(std::chrono::milliseconds(0));
  EXPECT_EQ(await(root, {id}),
            (json::array({{{"agent_id", id},
                           {"detail",
                            "still running after the await timeout \u2014 await this agent again "
                            "to check it later"},
                           {"status", "running"}}})));
  runtime::CancellationToken stopped;
  stopped.cancel();
  // The timeout is still 0 here, yet the entries name the cancellation, so a fired token wins over
  // an expired timeout. "canceled" describes the await, not the sub-agent, which finishes as done
  // below.
  EXPECT_EQ(await(root, {id, id}, stopped),
            (json::array({{{"agent_id", id},
                           {"detail", "await canceled (parent stopped)"},
                           {"status", "canceled"}},
                          {{"agent_id", id},
                           {"detail", "await canceled (parent stopped)"},
                           {"status", "canceled"}}})));
  // Restored before the release, since with 0 the last await could again answer "running".
  core_->sub_agents->set_await_timeout(std::chrono::hours(1));
  call.release.cancel();
  EXPECT_EQ(await(root, {id})[0]["status"], "done");
}

TEST_F(SubAgentsTest, MessagesToAFinishedSubAgentGoUpAndOtherOpsAreDropped) {
  register_agent("agent:grandparent", std::string(protocol::kSupervisorAgentId));
  register_agent("agent:parent", std::string("agent:grandparent"));
  register_agent("agent:done", std::string("agent:parent"));
  auto grandparent = mailbox_for("agent:grandparent");
  // With the child completed and its parent failed, the grandparent is the nearest ancestor still
  // running, so the message has to skip a level.
  deps().agents->with([](agents::AgentRegistry& r) {
    r.set_status("agent:done"_agent, AgentStatus::kCompleted);
    r.set_status("agent:parent"_agent, AgentStatus::kFailed);
  });
  // Sent ahead of the message on purpose: had it been passed up, it would be the first op in the
  // grandparent's queue and std::get below would throw.
  run(deliver_op(deps(), AgentId("agent:done"), turns::agent_op::Dispatch{"lost"}));
  run(deliver_op(deps(), AgentId("agent:done"),
                 *turns::new_agent_message("agent:x"_agent, 5, "for you")));
  const auto passed = std::get<AgentMessage>(next_op(grandparent));
  EXPECT_EQ(passed.body, "for you");
  EXPECT_FALSE(grandparent.try_recv());
  // The grandparent hangs directly under the supervisor id, which is not returned as a live
  // ancestor.
  EXPECT_EQ(nearest_live_ancestor(deps(), AgentId("agent:grandparent")), std::nullopt);
}

TEST_F(SubAgentsTest, TheChatRootOfAThreadStandsInTheTree) {
  // No thread with this id has been created; the root is made from the id alone.
  const protocol::ThreadId thread("th_0123456789abcdef0123456789abcdef");
  const std::string root = "agent:root:" + thread.str();
  EXPECT_EQ(chat::ensure_thread_root(deps().agents, thread).str(), root);
  EXPECT_EQ(chat::ensure_thread_root(deps().agents, thread).str(), root);  // running: nothing again
  // Set straight in the registry, which publishes no event, so the two events counted below both
  // come from ensure_thread_root.
  deps().agents->with(
      [&](agents::AgentRegistry& r) { r.set_status(AgentId(root), AgentStatus::kCompleted); });
  chat::ensure_thread_root(deps().agents, thread);
  EXPECT_EQ(status_of(root), AgentStatus::kRunning);
  const auto events = events_of(root);
  // Three calls, two events: the first registers the root, the second finds it running and stays
  // silent, the third resumes it.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0]["kind"], "spawned");
  EXPECT_EQ(events[0]["label"], "chat");
  EXPECT_FALSE(events[0].contains("parent"));
  EXPECT_EQ(events[1], (json{{"kind", "statusChanged"},
                             {"agentId", root},
                             {"status", "running"},
                             {"detail", "chat resumed"}}));
}

TEST_F(SubAgentsTest, TheAgentMethodsSpawnCollectAndRefuse) {
  const auto call = [&](const char* method, std::optional<json> params) {
    return run(core_->methods.call(method, std::move(params)));
  };
  struct Refusal {
    const char* method;
    std::optional<json> params;
    std::int64_t code;
    std::string message;
  };
  // The codes are those of JSON-RPC: -32602 for invalid params and -32600 for an invalid request.
  // Collecting an unknown id is treated as the latter.
  const Refusal refusals[] = {
      {"agent/spawn", std::nullopt, -32602, "missing params"},
      {"agent/redirect", json{{"agentId", "agent:root:th_1"}, {"task", "x"}}, -32602,
       "agent/redirect targets a sub-agent, not a chat root"},
      {"agent/redirect", json{{"agentId", "agent:x"}, {"task", " "}}, -32602,
       "redirect needs a non-empty task"},
      {"agent/redirect", json{{"agentId", "agent:nobody"}, {"task", "x"}}, -32602,
       "agent/redirect: unknown agent"},
      {"agent/result", json{{"agentId", "agent:nobody"}}, -32600,
       "agent/result: agent:nobody was not spawned over the wire (or was already collected)"},
  };
  for (const auto& r : refusals) {
    const auto answer = call(r.method, r.params);
    // An ASSERT, because reading error() from an answer that succeeded would be undefined.
    ASSERT_FALSE(answer) << r.method;
    EXPECT_EQ(answer.error().code, r.code) << r.method;
    EXPECT_EQ(answer.error().message, r.message) << r.method;
  }

  const auto spawned = call("agent/spawn", json{{"task", "wire"}, {"label", "Wired"}});
  ASSERT_TRUE(spawned);
  const std::string id = (*spawned)["agentId"];
  EXPECT_EQ((*spawned)["status"], "running");
  // No latch holds this turn, but it may still be running; the method waits for the end and then
  // answers "done".
  const auto collected = call("agent/result", json{{"agentId", id}});
  ASSERT_TRUE(collected);
  // The summary is the sub-agent's result file.
  EXPECT_EQ(*collected, (json{{"agentId", id}, {"status", "done"}, {"summary", "did wire"}}));
  // A result can be collected once over the wire; the second request gets the same code as an id
  // that was never spawned.
  EXPECT_EQ(call("agent/result", json{{"agentId", id}}).error().code, -32600);
  EXPECT_EQ(*call("agent/cancel", json{{"agentId", id}}), (json{{"canceled", 0}}));

  // Comes last, as it turns spawning off for the rest of the test.
  ASSERT_TRUE(set_setting("flags.inapp_orchestrate", false));
  // The params are missing as well, yet the answer is "disabled" and not "missing params", so the
  // flag is checked first.
  const auto disabled = call("agent/spawn", std::nullopt);
  EXPECT_EQ(disabled.error().code, -32600);
  EXPECT_EQ(disabled.error().message, "agent/spawn is disabled (flags.inapp_orchestrate = false)");
}

// The spawn method reads its params under the rules the spawn tool reads its
// arguments by: a blank label is "agent", an unknown thinking level and a
// blank flavor are dropped, and a blank task is refused.
TEST_F(SubAgentsTest, TheSpawnMethodReadsItsParamsAsTheToolReadsItsArguments) {
  const auto call = [&](const char* method, std::optional<json> params) {
    return run(core_->methods.call(method, std::move(params)));
  };
  const auto blank = call("agent/spawn", json{{"task", " "}});
  ASSERT_FALSE(blank);
  // This is JSON-RPC's internal error, since the refusal comes from the spawn tool with the tool's
  // own text, unlike the -32602 for absent params.
  EXPECT_EQ(blank.error().code, -32603);
  EXPECT_EQ(blank.error().message, "spawn_agent: missing required string `task`");

  const auto spawned = call("agent/spawn", json{{"task", "wire"},
                                                {"label", "  "},
                                                {"visibility", "visible"},
                                                {"model", "claude-opus-4-8"},
                                                {"think", "nope"},
                                                {"tokenCap", 7},
                                                {"flavor", "  "}});
  ASSERT_TRUE(spawned);
  const AgentId id((*spawned)["agentId"].get<std::string>());
  // The blank label became "agent" and no flavor adds a part, which gives "agent:agent-" and then
  // a suffix.
  EXPECT_TRUE(id.str().starts_with("agent:agent-")) << id.str();
  const auto row = deps().agents->with([&](const agents::AgentRegistry& r) { return r.get(id); });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->label, "agent");
  EXPECT_EQ(row->visibility, protocol::AgentVisibility::kVisible);
  EXPECT_EQ(row->token_cap, 7);
  EXPECT_FALSE(row->flavor);
  EXPECT_EQ(row->thread_id.str(), (*spawned)["threadId"]);
  const auto config = deps().config;
  ASSERT_TRUE(config);
  const auto model = config->get(turn_machinery::thread_model_key(row->thread_id));
  // Two checks in one: the read succeeded, and the key holds a value.
  ASSERT_TRUE(model && *model);
  EXPECT_EQ(**model, "claude-opus-4-8");
  const auto think = config->get(turn_machinery::thread_think_key(row->thread_id));
  ASSERT_TRUE(think);
  // The read above succeeded but nothing is stored, so the unknown level "nope" was dropped rather
  // than saved.
  EXPECT_FALSE(*think);
  // Collecting the result also waits for the sub-agent to end, so it is not still running when the
  // fixture is torn down.
  EXPECT_EQ((*call("agent/result", json{{"agentId", id.str()}}))["status"], "done");
}

}  // namespace
}  // namespace tavolen::core::sub_agents
