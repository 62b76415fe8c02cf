// Headless runs and workflow runs in-process against the fake provider: the
// run's answer and thread, and a failed model call that fails the run, is
// logged at error level and records no state.

#include "core/workflow_runs/workflow_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/testing/run_to_end.h"
#include "core/testing/service_boot.h"
#include "core/workflow_runs/headless_run.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/anthropic_answers.h"
#include "testing/captured_log.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::workflow_runs {
namespace {

namespace fs = std::filesystem;
using RunItem = rollout::RolloutItem;

// Boots the service in a temporary folder with a fake model provider, and drives the coroutines
// from plain test bodies. Members are destroyed in reverse order, so the service and core pointers
// are let go before the runtime, the provider and the folder they were booted with.
class WorkflowRunsInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_.path() / "data" / "vault" / "spaces" / "personal");
    auto booted =
        tavolen::testing::boot_service_against(runtime_.executor(), server_, temp_.path());
    // Stops the set-up here, since the lines below read the booted service.
    ASSERT_TRUE(booted) << booted.error().to_string();
    core_ = booted->core;
    service_ = booted->service;
  }

  // The Deps of a run, as the workflow methods give them.
  WorkflowRunDeps run_deps() const {
    const auto& c = core_->components;
    // The values follow the field order of WorkflowRunDeps: machinery, threads, config, workflows,
    // noise gate.
    return {service_, c.threads, c.config, c.workflows, noise_gate_};
  }

  // Runs a coroutine to its end on the fixture's runtime and hands back its result, so a test can
  // use it like an ordinary call.
  template <class T>
  T block(runtime::Awaitable<T> work) {
    return tavolen::testing::run_to_end(runtime_, std::move(work));
  }

  std::vector<RunItem> items_of(const protocol::ThreadId& thread) {
    auto read = block(service_->sources().threads->read_thread(thread));
    // EXPECT does not stop the helper, so a failed read gives an empty list and the caller's size
    // check fails too.
    EXPECT_TRUE(read.has_value());
    return read ? read->items : std::vector<RunItem>{};
  }

  // Writes a small workflow file into the vault and loads it through the manager, as a request
  // would. Problems are reported with ADD_FAILURE and an empty workflow, because the ASSERT macros
  // cannot be used in a function that returns a value.
  workflows::Workflow workflow(const std::string& slug) {
    const auto& vault_root = service_->sources().vault_root;
    if (!vault_root) {
      ADD_FAILURE() << "the service has no vault";
      return {};
    }
    const fs::path folder = *vault_root / ".tavolen" / "workflows" / slug;
    fs::create_directories(folder);
    tavolen::testing::write_file(folder / "workflow.md", "---\nname: Named\n---\nDo it.\n");
    auto got = core_->components.workflows->get(slug);
    if (!got) {
      ADD_FAILURE() << got.error().to_string();
      return {};
    }
    const std::optional<workflows::Workflow>& found = *got;
    if (!found) {
      ADD_FAILURE() << "no workflow " << slug;
      return {};
    }
    return *found;
  }

  tavolen::testing::TempDir temp_;
  tavolen::testing::FakeProviderServer server_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<service::Core> core_;
  std::shared_ptr<turn_machinery::TurnMachinery> service_;
  // googletest builds a new fixture for each test, so posts admitted in one test do not count in
  // another.
  std::shared_ptr<noise_gate::NoiseGate> noise_gate_ = std::make_shared<noise_gate::NoiseGate>();
};

TEST_F(WorkflowRunsInProcess, AHeadlessRunAnswersWithItsThreadAndText) {
  // The answer arrives in two pieces, which must come back joined as "One sentence."
  server_.enqueue(tavolen::testing::text_response({"One ", "sentence."}));
  const auto ran = block(run_headless(service_, core_->components.threads, "Title", "workflow:x",
                                      "Say one sentence."));
  ASSERT_TRUE(ran.has_value()) << ran.error().to_string();
  EXPECT_EQ(ran->text, "One sentence.");
  EXPECT_EQ(service_->sources().threads->source_of(ran->thread_id).value(), "workflow:x");
  EXPECT_EQ(service_->sources().threads->title_of(ran->thread_id).value(), "Title");
  const auto items = items_of(ran->thread_id);
  // The prompt comes first and the answer last; the item between them is counted but its content
  // is not checked.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], RunItem(RunItem::UserMessage{"Say one sentence."}));
  EXPECT_EQ(items[2], RunItem(RunItem::AssistantMessage{"One sentence."}));
}

TEST_F(WorkflowRunsInProcess, AFailedModelCallFailsTheRunAndIsLogged) {
  // The provider refuses with status 400, and its message "refused" is the mark looked for in the
  // log below.
  server_.enqueue(tavolen::testing::ScriptedResponse::with_body(
      400, R"({"type":"error","error":{"type":"invalid_request_error","message":"refused"}})"));
  const workflows::Workflow broken = workflow("broken");
  tavolen::testing::CapturedLog log;
  // This call returns nothing, so the failure can be seen just in the captured log.
  block(run_workflow_logged(run_deps(), broken));
  const auto lines = log.lines();
  // The level, the message and the slug are matched as a fixed start of the line; the error text
  // after them is searched separately.
  const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("error manual workflow run failed workflow=broken error=");
  });
  ASSERT_NE(failed, lines.end()) << ::testing::PrintToString(lines);
  // The provider's own message must survive the way through run_headless and run_one into the log
  // line.
  EXPECT_NE(failed->find("refused"), std::string::npos) << *failed;
  const auto& vault_root = service_->sources().vault_root;
  if (!vault_root) FAIL() << "the service has no vault";
  // run_one returns the failure before it reaches mark_run, so no state file is written.
  EXPECT_FALSE(fs::exists(*vault_root / ".tavolen" / "workflows" / "broken" / "state.json"));

  // The same through run_one: the failure is its result.
  server_.enqueue(tavolen::testing::ScriptedResponse::with_body(
      400, R"({"type":"error","error":{"type":"invalid_request_error","message":"again"}})"));
  // The second refusal says "again", so this error cannot be mistaken for the first run's.
  // `broken` can be used twice because each run takes its own copy.
  const auto ran = block(run_one(run_deps(), broken));
  ASSERT_FALSE(ran.has_value());
  EXPECT_NE(ran.error().to_string().find("again"), std::string::npos) << ran.error().to_string();
}

}  // namespace
}  // namespace tavolen::core::workflow_runs
