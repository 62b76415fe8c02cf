/*
 * Writes chat text to episodic memory first and then, when a stream store is present, to the
 * activity stream, publishing the stored entry to subscribers. Finished exchanges and single
 * notices take separate paths, but work cards held in the shared ThreadNotices join them: a
 * finished turn files the waiting cards just ahead of its assistant half. Whoever touches those
 * lists holds their mutex, and the notice writer takes no lock of its own so that it can run under
 * it. Failures end in a log line and are not returned to the caller.
 */
#include "core/turn_machinery/episodic_exchange.h"

#include <chrono>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/wall_clock.h"
#include "base/white_space.h"
#include "protocol/results/notification_payloads.h"

namespace tavolen::core::turn_machinery {

namespace {

// Sends the entry as the store returned it, so subscribers see the stored `seq` and `ts`.
void publish_entry(const TurnMachinery& machinery, const stream::StreamEntry& stored) {
  protocol::StreamEntryParams params{{stored.seq, stored.ts, stored.kind, stored.thread_id.str(),
                                      stored.turn_index, stored.content, stored.thread_title}};
  machinery.publish({"stream/entry", protocol::to_json(params)});
}

// The caller holds the notices' lock.
std::size_t flush_work_card_notices(const TurnMachinery& machinery,
                                    const protocol::ThreadId& thread_id) {
  // The list is removed before anything is recorded, so each card is tried once: one whose
  // recording fails does not go back in the queue.
  const auto cards = ThreadNotices::take(machinery.thread_notices().work_cards, thread_id);
  for (const auto& text : cards)
    record_assistant_notice(machinery, thread_id, text, "assistant_turn");
  // Counts the cards taken, not those stored; the exchange uses it only to learn that the index
  // may have moved.
  return cards.size();
}

}  // namespace

// Must not lock the notices' mutex: callers here already hold it, and std::mutex is not recursive.
void record_assistant_notice(const TurnMachinery& machinery, const protocol::ThreadId& thread,
                             const std::string& text, const std::string& kind) {
  const auto& memory = machinery.sources().memory;
  if (!memory) return;
  // Looked up afresh for each notice, so a run of notices does not reuse the index of the one
  // before.
  auto index = memory->next_episodic_index(thread);
  if (!index) {
    base::log().warn(
        "notice episodic index lookup failed; notice stays rollout-only error={} thread={} kind={}",
        index.error().to_string(), thread, kind);
    return;
  }
  // A proactive notice is filed without a space. Other kinds take the space of the thread's latest
  // episodic turn, and a failed lookup costs only the space, not the notice.
  std::optional<std::string> space;
  std::string source = "proactive";
  if (kind != "proactive") {
    source = "live";
    auto latest = memory->latest_episodic_space(thread);
    if (latest) {
      space = *latest;
    } else {
      base::log().warn("notice space lookup failed; filing it global error={} thread={} kind={}",
                       latest.error().to_string(), thread, kind);
    }
  }
  auto turn = memory::EpisodicTurn::make(thread, *index, "assistant", text, source);
  turn.project_slug = space;
  auto appended = memory->append_episodic(std::move(turn));
  if (!appended) {
    base::log().warn(
        "notice episodic append failed; notice stays rollout-only error={} thread={} kind={}",
        appended.error().to_string(), thread, kind);
    return;
  }
  // Reached only after the memory append succeeded, and given the same index, so a stream entry
  // written here has a matching episodic turn.
  if (!machinery.sources().stream) return;
  auto entry = machinery.sources().stream->record_stream_entry(base::wall_clock_ms(), kind, thread,
                                                               *index, text);
  if (entry) {
    publish_entry(machinery, *entry);
  } else {
    base::log().warn("notice stream entry write failed error={} thread={} kind={}",
                     entry.error().to_string(), thread, kind);
  }
}

// Files the halves in order, moving the index on after each one filed. If the lookup gives 4, the
// user half takes 4; with two cards waiting that take 5 and 6, the second lookup gives 7 for the
// assistant half. The caller must not hold the notices' mutex, since it is locked here.
void record_episodic_exchange(const TurnMachinery& machinery, const protocol::ThreadId& thread,
                              const std::optional<std::string>& user_text,
                              const std::optional<std::string>& assistant_text,
                              const std::optional<std::string>& space) {
  const auto& memory = machinery.sources().memory;
  if (!memory) return;
  auto index = memory->next_episodic_index(thread);
  if (!index) {
    base::log().warn("episodic index lookup failed error={} thread={}", index.error().to_string(),
                     thread);
    return;
  }
  const std::pair<const char*, const std::optional<std::string>*> halves[] = {
      {"user", &user_text}, {"assistant", &assistant_text}};
  for (const auto& [role, text] : halves) {
    if (!*text) continue;
    const std::string trimmed(base::trim_white_space(**text));
    // Skipping happens before the flush and the increment: a blank half uses up no index, and a
    // blank assistant half leaves the cards waiting for settle_pending_notices.
    if (trimmed.empty()) continue;
    if (std::string_view(role) == "assistant") {
      std::size_t flushed = 0;
      {
        std::lock_guard lock(machinery.thread_notices().mutex);
        flushed = flush_work_card_notices(machinery, thread);
      }
      if (flushed > 0) {
        // The cards just filed took indexes of their own, so the one held here is out of date.
        index = memory->next_episodic_index(thread);
        if (!index) {
          base::log().warn("episodic index re-lookup failed error={} thread={}",
                           index.error().to_string(), thread);
          return;
        }
      }
    }
    auto turn = memory::EpisodicTurn::make(thread, *index, role, trimmed, "live");
    turn.project_slug = space;
    auto appended = memory->append_episodic(std::move(turn));
    if (!appended) {
      base::log().warn("episodic append failed error={} thread={} role={}",
                       appended.error().to_string(), thread, role);
      // Gives up on the whole exchange: when the user half fails, neither the cards nor the
      // assistant half are filed by this call.
      return;
    }
    if (machinery.sources().stream) {
      const std::string kind = std::string(role) + "_turn";
      auto entry = machinery.sources().stream->record_stream_entry(base::wall_clock_ms(), kind,
                                                                   thread, *index, trimmed);
      if (entry) {
        publish_entry(machinery, *entry);
      } else {
        base::log().warn("stream entry write failed error={} thread={}", entry.error().to_string(),
                         thread);
      }
    }
    *index += 1;
  }
}

void note_work_card(const TurnMachinery& machinery, const protocol::ThreadId& thread_id,
                    const std::string& text) {
  auto& notices = machinery.thread_notices();
  std::lock_guard lock(notices.mutex);
  // The check and the push share one lock, so the turn cannot be counted out between them and
  // leave the card behind.
  if (notices.in_flight(thread_id)) {
    notices.work_cards[thread_id].push_back(text);
    return;
  }
  flush_work_card_notices(machinery, thread_id);
  record_assistant_notice(machinery, thread_id, text, "assistant_turn");
}

void settle_pending_notices(const TurnMachinery& machinery, const protocol::ThreadId& thread_id) {
  auto& notices = machinery.thread_notices();
  std::lock_guard lock(notices.mutex);
  // The ending turn must be counted out first, or its own count stops the settling here.
  if (notices.in_flight(thread_id)) return;
  // Work cards go before appended notices, whichever arrived first; order is kept only within each
  // list.
  flush_work_card_notices(machinery, thread_id);
  const auto appended = ThreadNotices::take(notices.appended_notices, thread_id);
  for (const auto& text : appended)
    record_assistant_notice(machinery, thread_id, text, "assistant_turn");
}

}  // namespace tavolen::core::turn_machinery
