/*
 * Drives run_http_get against a scripted handler, so that each way the race can end is produced on
 * demand: an answer, an error, a dropped sender, a stop before the start and a stop during the
 * wait. The fixture registers the handler in a real dispatcher over a fresh database, and a Shared
 * block carries the gate, the start count and any held sender back to the test.
 */
#include "core/tools/run_http_get.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "core/testing/db_fixture.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;

// An egress tool whose answer the test gives: begin_egress hands the sender
// to the test (or drops it, or answers at once) and records the gate.
class ScriptedEgressTool : public ToolHandler {
 public:
  // Hold keeps the sender alive in Shared, so the receiver goes on waiting. Drop lets it die when
  // begin_egress returns, and Answer sends before the receiver has even been handed out.
  enum class Mode { Hold, Drop, Answer };
  // The dispatcher owns the tool, so the test sees what happened through this block, which it
  // shares with the tool.
  struct Shared {
    std::mutex mutex;
    std::optional<runtime::OneshotSender<ToolResult>> held;
    std::optional<EgressGate> gate;
    // Atomic because a test polls it from its own thread without taking the mutex.
    std::atomic<int> started{0};
  };

  ScriptedEgressTool(Mode mode, std::shared_ptr<Shared> shared, ToolResult answer = json{})
      : mode_(mode), shared_(std::move(shared)), answer_(std::move(answer)) {}

  ToolEffect effect() const override { return ToolEffect::Egress; }
  ToolResult call(const json&) const override { return answer_; }

  runtime::OneshotReceiver<ToolResult> begin_egress(const json&, EgressGate gate,
                                                    const runtime::Executor&) const override {
    // Counted before the sender is stored: a test that sees 1 must still wait for the coroutine to
    // end before it reads `held`.
    ++shared_->started;
    auto [sender, receiver] = runtime::oneshot<ToolResult>(runtime::Executor());
    std::lock_guard lock(shared_->mutex);
    shared_->gate = std::move(gate);
    if (mode_ == Mode::Hold) {
      shared_->held.emplace(std::move(sender));
    } else if (mode_ == Mode::Answer) {
      sender.send(answer_);
    }
    // `receiver` is a structured binding, which a return statement does not move by itself.
    return std::move(receiver);
  }

 private:
  Mode mode_;
  std::shared_ptr<Shared> shared_;
  ToolResult answer_;
};

class RunHttpGet : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    FreshDbTest::SetUp();
    dispatcher_ = std::make_unique<ToolDispatcher>(*db_, safety::PermissionProfile{});
    dispatcher_->with_config(config::Config(*db_));
  }

  std::shared_ptr<ScriptedEgressTool::Shared> add(ScriptedEgressTool::Mode mode,
                                                  ToolResult answer = json{}) {
    auto shared = std::make_shared<ScriptedEgressTool::Shared>();
    // Registering again under the same name replaces the earlier tool, so a test may call add
    // twice, each time with a new Shared.
    dispatcher_->register_handler(
        "http_get", std::make_unique<ScriptedEgressTool>(mode, shared, std::move(answer)));
    return shared;
  }

  // Blocks until the coroutine is done, which keeps the viewed name alive for as long as it is
  // needed.
  ToolResult run(runtime::CancellationToken token = {}, std::string_view name = "http_get") {
    return runtime_.block_on(
        run_http_get(*dispatcher_, name, json{{"url", "https://x.example/"}}, std::move(token)));
  }

  runtime::Runtime runtime_{2};
  std::unique_ptr<ToolDispatcher> dispatcher_;
};

TEST_F(RunHttpGet, AnUnregisteredNameIsAnUnknownTool) {
  EXPECT_EQ(run({}, "http_get"), ToolResult(std::unexpected("unknown tool: http_get")));
  add(ScriptedEgressTool::Mode::Answer);
  EXPECT_EQ(run({}, "web_get"), ToolResult(std::unexpected("unknown tool: web_get")));
}

TEST_F(RunHttpGet, PassesTheAnswerOrErrorOnWithTheDispatchersGate) {
  // Both the setting and the rule are stored before the call, because the gate is built from the
  // database when the call starts. The stored true becomes the Open posture, and the gate lists
  // the remembered host even so.
  ASSERT_TRUE(config::Config(*db_).set("auto_approve_egress", json(true)).has_value());
  ASSERT_TRUE(approval_queue::ApprovalRules(*db_).add_approval_rule("host", "ok.example", 1));
  auto shared = add(ScriptedEgressTool::Mode::Answer, json{{"status", 200}});
  EXPECT_EQ(run(), ToolResult(json{{"status", 200}}));
  const auto& gate = shared->gate;
  if (!gate) FAIL() << "the tool was handed no gate";
  EXPECT_EQ(gate->posture, safety::EgressPosture::Open);
  EXPECT_EQ(gate->approved_hosts, (std::set<std::string, std::less<>>{"ok.example"}));

  add(ScriptedEgressTool::Mode::Answer, std::unexpected("blocked redirect to b.example"));
  EXPECT_EQ(run(), ToolResult(std::unexpected("blocked redirect to b.example")));
}

TEST_F(RunHttpGet, AFiredTokenStartsNothing) {
  auto shared = add(ScriptedEgressTool::Mode::Answer);
  runtime::CancellationToken token;
  token.cancel();
  EXPECT_EQ(run(token), ToolResult(std::unexpected("http_get stopped by user")));
  // The zero shows that the token is looked at before begin_egress, not merely that the stop wins
  // the race.
  EXPECT_EQ(shared->started, 0);
}

TEST_F(RunHttpGet, AStopWhileTheWorkerFetchesReturnsAtOnceAndDropsTheLateAnswer) {
  auto shared = add(ScriptedEgressTool::Mode::Hold);
  runtime::CancellationToken token;
  auto waiting = runtime::spawn(runtime_.executor(),
                                run_http_get(*dispatcher_, "http_get", json::object(), token));
  while (shared->started == 0) std::this_thread::yield();
  // A start count of 1 means the call is past its early token check, so this cancel is met by the
  // race. It reaches the coroutine's copy of the token as well.
  token.cancel();
  EXPECT_EQ(runtime_.block_on(waiting.join()),
            std::optional<ToolResult>(std::unexpected("http_get stopped by user")));
  // The join above proves that begin_egress has returned, so the sender is in place by now.
  std::lock_guard lock(shared->mutex);
  auto& held = shared->held;
  if (!held) FAIL() << "the worker's answer was not held";
  // The receiver went away with the finished race, so the late send reports false.
  EXPECT_FALSE(held->send(json{{"late", true}}));
}

TEST_F(RunHttpGet, AWorkerThatEndsWithoutAnsweringDied) {
  add(ScriptedEgressTool::Mode::Drop);
  EXPECT_EQ(run(), ToolResult(std::unexpected("http_get worker died")));
}

}  // namespace
}  // namespace tavolen::core::tools
