/*
 * Puts an unasked message into the user's conversation if the setting and the noise gate let it
 * through. The checks run from the setting and the empty text to the gate, and a thread is looked
 * up or created after they pass. The text is then appended to the transcript, recorded as a
 * notice, and the thread is stored as the live segment, so a later post can find it there. A
 * failed step before the notice ends the call with its error.
 */
#include "core/workflow_runs/proactive_post.h"

#include <time.h>

#include <mutex>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/wall_clock.h"
#include "base/white_space.h"
#include "core/chat/route.h"
#include "core/noise_gate/noise_gate.h"
#include "core/storage/app_state.h"
#include "core/threads/live_segment.h"
#include "core/turn_machinery/episodic_exchange.h"

namespace tavolen::core::workflow_runs {
namespace {

// The hour (0 to 23) of the local time at `now_ms`.
int local_hour_at(std::int64_t now_ms) {
  // Milliseconds become whole seconds, as time_t counts them here: 1999 gives 1.
  const time_t seconds = static_cast<time_t>(now_ms / 1000);
  struct tm local {};
  // localtime_r fills the caller's struct rather than a shared one; a time it cannot convert
  // counts as hour 0.
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return local.tm_hour;
}

bool posts_switched_on(const std::optional<config::Config>& config) {
  if (!config) return false;
  const auto stored = config->get(kProactivePostsKey);
  // Just the JSON boolean true switches posts on; an unset key, the number 1 or the string "true"
  // leaves them off.
  return stored && *stored == nlohmann::json(true);
}

bool has_turn_in_flight(const turn_machinery::TurnMachinery& machinery,
                        const protocol::ThreadId& thread_id) {
  auto& notices = machinery.thread_notices();
  // The in-flight lookup needs the notices' mutex, which is released on return.
  std::lock_guard lock(notices.mutex);
  return notices.in_flight(thread_id);
}

// The live conversation a post may join: none when there is none, it cannot
// be read, or a turn is running in it.
std::optional<threads::LiveSegment> joinable_live_segment(
    const turn_machinery::TurnMachinery& machinery, const threads::ThreadStore& threads) {
  // There are two layers: the outer one is empty when the segment could not be read, the inner one
  // when there is none. Both lead to a new thread instead of an error.
  auto live = threads.live_segment();
  if (!live) return std::nullopt;
  std::optional<threads::LiveSegment>& segment = *live;
  if (!segment || has_turn_in_flight(machinery, segment->thread_id)) return std::nullopt;
  return std::move(segment);
}

runtime::Awaitable<std::expected<protocol::ThreadId, Error>> post_thread(
    const turn_machinery::TurnMachinery& machinery, threads::ThreadStore& threads,
    std::int64_t now_ms) {
  // `running` can be false because a segment with a turn in flight was already dropped; without a
  // thread id in the decision, a new thread is created.
  const chat::RoutingDecision decision =
      chat::route_turn(joinable_live_segment(machinery, threads), now_ms,
                       /*fresh=*/false, /*running=*/false);
  if (decision.thread_id) co_return *decision.thread_id;
  auto creating = threads.create_thread(kProactiveThreadTitle, std::nullopt, "proactive");
  auto created = co_await std::move(creating);
  if (!created) co_return std::unexpected(std::move(created).error());
  co_return created->thread_id;
}

}  // namespace

runtime::Awaitable<std::expected<void, Error>> post_to_user_at(WorkflowRunDeps deps,
                                                               std::string source,
                                                               std::string text) {
  const auto& machinery = deps.machinery;
  // One clock reading serves the hour, the gate and the routing, so they judge the same moment.
  const std::int64_t now_ms = base::wall_clock_ms();
  const int hour = local_hour_at(now_ms);
  const std::string trimmed(base::trim_white_space(text));
  if (!posts_switched_on(deps.config) || trimmed.empty()) co_return std::expected<void, Error>();
  // Asked after the setting and the empty check, so posts stopped there never reach the gate, and
  // before a thread is chosen, so a suppressed post opens none. The hash is of the trimmed text,
  // so outer white space does not make a post look new.
  const auto admitted = deps.noise_gate->admit(now_ms, hour, noise_gate::content_hash(trimmed));
  if (!admitted) {
    base::log().info("proactive post suppressed source={} reason={}", source,
                     noise_gate::to_string(admitted.error()));
    co_return std::expected<void, Error>();
  }
  if (!deps.threads) co_return std::unexpected(Error::internal("no thread store"));
  auto choosing = post_thread(*machinery, *deps.threads, now_ms);
  auto thread = co_await std::move(choosing);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  auto appending = deps.threads->append_items(*thread, trimmed);
  auto appended = co_await std::move(appending);
  if (!appended) co_return std::unexpected(std::move(appended).error());
  {
    // The notice is recorded under the notices' mutex. The block ends the lock before the live
    // segment is stored, and nothing is awaited while it is held.
    std::lock_guard lock(machinery->thread_notices().mutex);
    turn_machinery::record_assistant_notice(*machinery, *thread, trimmed, "proactive");
  }
  (void)machinery->stores().app_state.set(threads::kLiveSegmentKey, thread->str());
  co_return std::expected<void, Error>();
}

}  // namespace tavolen::core::workflow_runs
