/*
 * Walks the indexed chat sessions, reads each transcript and appends the messages that episodic
 * memory lacks. The store's ingestion state says, per conversation, whether to leave it alone and
 * from which index to go on. Database errors end the run before the marker is set, so a later call
 * can continue, while an unreadable transcript just counts as skipped.
 */
#include "core/memory/episodic_backfill.h"

#include <system_error>

#include "base/log.h"
#include "base/try.h"
#include "base/white_space.h"
#include "core/memory/backfill_marker.h"
#include "core/memory/transcript_messages.h"
#include "core/storage/session_index.h"

namespace tavolen::core::memory {

namespace {

// The stored path when it exists, else its compressed twin.
std::filesystem::path transcript_file(const std::string& stored) {
  std::error_code error;
  const auto metadata = std::filesystem::status(stored, error);
  if (!error && std::filesystem::exists(metadata)) return stored;
  // Returned without a check: if this file is missing too, reading it fails and the session is
  // skipped.
  return stored + ".gz";
}

}  // namespace

std::expected<BackfillReport, Error> backfill_episodic(const storage::Db& db,
                                                       const SqliteMemoryStore& store) {
  BackfillReport report;
  if (TRY(episodic_backfill_done(db))) return report;
  for (const auto& session : TRY(storage::SessionIndex(db).chat_session_files())) {
    const auto state = TRY(store.episodic_ingestion_state(session.thread_id));
    if (state.has_live_turns) {
      ++report.skipped;
      continue;
    }
    const auto messages = read_transcript_messages(transcript_file(session.path));
    // Not passed on as an error, so one bad file does not stop the others. The marker is still
    // written at the end, and the file is not tried again.
    if (!messages) {
      base::log().debug("backfill: unreadable rollout; skipping thread={} error={}",
                        session.thread_id, messages.error().to_string());
      ++report.skipped;
      continue;
    }
    std::int64_t index = 0;
    std::int64_t appended = 0;
    for (const auto& message : *messages) {
      const std::string_view content = base::trim_white_space(message.content);
      // Blank messages take no index: "hello", a blank one and "hi there" get 0 and 1.
      if (content.empty()) continue;
      // Counted before the check below, so messages stored earlier keep their places. With
      // next_index 5 and seven messages, 0 to 4 are passed over and 5 and 6 are appended.
      const std::int64_t turn_index = index++;
      if (turn_index < state.next_index) continue;
      TRY(store.append_episodic(EpisodicTurn::make(session.thread_id, turn_index, message.role,
                                                   std::string(content), "backfill")));
      ++appended;
    }
    if (appended > 0) {
      ++report.threads;
      report.turns += appended;
    } else {
      ++report.skipped;
    }
  }
  // Must stay last: set any earlier, it would keep a failed run from being resumed.
  TRY(mark_episodic_backfill_done(db));
  return report;
}

}  // namespace tavolen::core::memory
