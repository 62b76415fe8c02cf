#pragma once

#include <cstdint>
#include <expected>

#include "core/error.h"
#include "core/memory/memory_store.h"
#include "core/storage/db.h"

namespace tavolen::core::memory {

struct BackfillReport {
  std::int64_t threads = 0;  // conversations from which turns were appended
  std::int64_t turns = 0;    // turns appended in total
  std::int64_t skipped = 0;  // live, unreadable or with nothing new

  friend bool operator==(const BackfillReport&, const BackfillReport&) = default;
};

// Copies the user and assistant messages of the existing transcripts into
// episodic memory, once per database. Turn indexes are recomputed from each
// transcript and appends start at the conversation's next free index, so a
// run that failed half-way resumes without duplicating turns. Unreadable
// transcripts are skipped; the marker is written only when no database error
// ended the run.
std::expected<BackfillReport, Error> backfill_episodic(const storage::Db& db,
                                                       const SqliteMemoryStore& store);

}  // namespace tavolen::core::memory
