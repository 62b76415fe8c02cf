#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/db.h"

namespace tavolen::core::memory {

inline constexpr std::string_view kEpisodicBackfillMarker = "episodic_backfill_v1";

// The value stored under the backfill marker; any value means done.
std::expected<std::optional<std::string>, Error> episodic_backfill_done(const storage::Db& db);

// Stores "done" under the backfill marker, replacing any value.
std::expected<void, Error> mark_episodic_backfill_done(const storage::Db& db);

}  // namespace tavolen::core::memory
