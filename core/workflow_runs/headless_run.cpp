/*
 * Creates a thread, runs one prompt in it as an agent turn and returns the thread's id with the
 * text the model wrote. Failure can come at two levels: the turn may give no result at all, or
 * give a result that carries the model call's error. In the second case a notice goes into the
 * thread before the error is returned.
 */
#include "core/workflow_runs/headless_run.h"

#include <fmt/format.h>

#include <utility>

#include "core/turn_machinery/agent_turn.h"

namespace tavolen::core::workflow_runs {
namespace {

// A new thread's id; its recorder is let go, for the turn reopens it.
runtime::Awaitable<std::expected<protocol::ThreadId, Error>> new_thread_id(
    threads::ThreadStore& threads, std::string title, std::string source) {
  auto creating = threads.create_thread(std::move(title), std::nullopt, std::move(source));
  auto created = co_await std::move(creating);
  if (!created) co_return std::unexpected(std::move(created).error());
  co_return created->thread_id;
}

}  // namespace

std::string headless_failure_notice(const std::string& failure) {
  return "The run failed: " + failure;
}

runtime::Awaitable<std::expected<HeadlessRun, Error>> run_headless(
    std::shared_ptr<turn_machinery::TurnMachinery> machinery,
    std::shared_ptr<threads::ThreadStore> threads, std::string title, std::string source,
    std::string prompt) {
  // Checked before the store is dereferenced for the new thread.
  if (!threads) co_return std::unexpected(Error::internal("no thread store"));
  auto creating = new_thread_id(*threads, std::move(title), std::move(source));
  auto created = co_await std::move(creating);
  if (!created) co_return std::unexpected(std::move(created).error());
  // Kept for the whole call: the turn, the failure notice and the result use the same id.
  const protocol::ThreadId thread_id = std::move(*created);

  auto running = turn_machinery::run_agent_turn(
      machinery, thread_id, protocol::AgentId::supervisor(), runtime::CancellationToken(),
      std::move(prompt), {}, turn_machinery::registry_agent_lookup(machinery));
  auto ran = co_await std::move(running);
  if (!ran) co_return std::unexpected(std::move(ran).error());
  // The turn itself came back, but its model call may still have failed, so a result alone does
  // not mean success.
  if (const std::optional<std::string>& failure = ran->error) {
    // The outcome of this append is dropped, so the caller gets the model's failure even when the
    // notice cannot be stored.
    auto noting = threads->append_items(thread_id, headless_failure_notice(*failure));
    (void)co_await std::move(noting);
    co_return std::unexpected(Error::internal(
        fmt::format("the model call failed in thread {}: {}", thread_id, *failure)));
  }
  co_return HeadlessRun{thread_id, std::move(ran->text)};
}

}  // namespace tavolen::core::workflow_runs
