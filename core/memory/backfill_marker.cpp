/*
 * Keeps the backfill's done flag as one app state entry in the database, so the flag lasts as long
 * as the data it describes.
 */
#include "core/memory/backfill_marker.h"

#include "core/storage/app_state.h"

namespace tavolen::core::memory {

std::expected<std::optional<std::string>, Error> episodic_backfill_done(const storage::Db& db) {
  return storage::AppState(db).get(kEpisodicBackfillMarker);
}

std::expected<void, Error> mark_episodic_backfill_done(const storage::Db& db) {
  return storage::AppState(db).set(kEpisodicBackfillMarker, "done");
}

}  // namespace tavolen::core::memory
