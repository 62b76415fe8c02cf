#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/storage/db.h"
#include "core/ui_layout/snapshot.h"
#include "core/ui_layout/ui_layout.h"
#include "runtime/broadcast.h"

namespace tavolen::core::ui_layout {

// A receiver of the layout store's change channel keeps this many unread
// versions before it loses the oldest.
inline constexpr std::size_t kLayoutChangeCapacity = 16;

// How big the dashboard's layout and its history may grow (parameters, so
// tests can shorten them). Every change stores a whole copy of the layout,
// as a database row and as a snapshot file, so the size of one layout times
// the versions kept bounds the history on disk.
struct LayoutLimits {
  // The largest layout document, as compact JSON text.
  std::size_t max_layout_bytes = std::size_t{512} * 1024;
  // The largest patch, as compact JSON text (each snapshot keeps its patch).
  std::size_t max_patch_bytes = std::size_t{512} * 1024;
  // The newest versions whose rows and snapshot files are kept; older ones
  // are removed once a change stores a new one.
  std::int64_t kept_versions = 50;
};

// One entry of the snapshot list.
struct SnapshotSummary {
  std::int64_t version = 0;
  Uint128 created_at_ms = 0;
  std::string reason;
  friend bool operator==(const SnapshotSummary&, const SnapshotSummary&) = default;
};

// The newest stored layout (version, document as stored); the storage error
// "query returned no rows" while the table is empty, the JSON reader's error
// for a text that is not JSON. The layout store reads through it, and so may
// anyone holding the database.
std::expected<std::pair<std::int64_t, nlohmann::json>, Error> read_current_layout_value(
    const storage::Db& db);

// The versions of the dashboard's layout document, each stored as a new
// row and, from the second on, written as a snapshot file
// "ui_layout-{version}.json" in the snapshot directory. Changes come as JSON
// Patches or as restored snapshots; each new version is announced on the
// change channel. Only the newest `LayoutLimits::kept_versions` versions
// are kept, rows and files alike, and a layout or patch over its size limit
// is refused.
//
// Copies share the database, the channel and one store lock: a change reads
// the current document, patches it and stores the result under that lock,
// so two changes made at once never lose one another. Snapshot files are
// written and versions announced after the lock is released. Usable from
// any thread.
class UiLayoutStore {
 public:
  UiLayoutStore(storage::Db db, std::filesystem::path snapshot_dir, LayoutLimits limits = {});

  std::expected<std::pair<std::int64_t, nlohmann::json>, Error> current_value() const;
  std::expected<std::pair<std::int64_t, UiLayout>, Error> current() const;

  // Stores the default layout as version 1 when no version exists (no
  // snapshot file for it).
  std::expected<void, Error> ensure_default() const;

  // Applies the patch to the stored document (not to a re-read layout, so
  // members the layout reader skips stay stored), checks that the result
  // reads as a layout, stores it and writes its snapshot. A patch or a
  // patched layout over its size limit is refused (invalid params) and
  // nothing is stored. A snapshot that cannot be written fails the call with
  // its I/O error, the new version stored and announced all the same.
  std::expected<std::pair<std::int64_t, UiLayout>, Error> apply_patch(const nlohmann::json& patch,
                                                                      const std::string& reason,
                                                                      std::uint64_t now_ms) const;

  // The summaries of the snapshot files, highest version first, at most
  // `limit` of them. Any file with the extension "json" holding a complete
  // snapshot counts; others are passed over. No directory: none.
  std::expected<std::vector<SnapshotSummary>, Error> list_snapshots(std::size_t limit) const;

  // Stores the layout of snapshot `version` as a new version, with the
  // reason "revert to snapshot {version}" and no patch. A version without a
  // file is not found ("snapshot {version}").
  std::expected<std::pair<std::int64_t, UiLayout>, Error> revert(std::int64_t version,
                                                                 std::uint64_t now_ms) const;

  runtime::BroadcastReceiver<std::int64_t> subscribe() const {
    return shared_->changes.subscribe();
  }

  std::expected<void, Error> write_snapshot(const Snapshot& snapshot) const;

  const std::filesystem::path& snapshot_dir() const { return snapshot_dir_; }

 private:
  struct Shared {
    std::mutex change_lock;  // one change at a time, from reading to storing
    runtime::BroadcastSender<std::int64_t> changes;
  };

  // Stores the document as the next version; the caller announces it.
  std::expected<std::int64_t, Error> insert_next_version(const nlohmann::json& document) const;
  std::expected<std::int64_t, Error> insert_next_version_text(const std::string& text) const;
  // Removes the rows older than the kept versions below `newest`; under the
  // change lock.
  std::expected<void, Error> prune_rows(std::int64_t newest) const;
  // Removes the snapshot files older than the kept versions below `newest`.
  void prune_snapshots(std::int64_t newest) const;
  void announce(std::int64_t version) const { shared_->changes.send(version); }
  std::filesystem::path snapshot_path(std::int64_t version) const;

  storage::Db db_;
  std::filesystem::path snapshot_dir_;
  LayoutLimits limits_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavolen::core::ui_layout
