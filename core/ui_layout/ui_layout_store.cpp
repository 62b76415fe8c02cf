/*
 * Keeps the layout as numbered versions in a SQLite table, where the highest number is current,
 * with a JSON snapshot file beside each patch or revert. A change takes change_lock, reads its
 * starting point, inserts the next version and prunes old rows; after the lock is released it
 * announces the version, writes the snapshot and prunes old files. Reverting adds a new version
 * from an old file and does not renumber anything. The table must hold a row before the current
 * layout is read or patched, which ensure_default sees to.
 */
#include "core/ui_layout/ui_layout_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/file.h"
#include "base/try.h"
#include "base/wall_clock.h"
#include "core/storage/statement.h"
#include "core/ui_layout/default_layout.h"
#include "core/ui_layout/json_patch.h"
#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::ui_layout {
namespace {

using Json = nlohmann::json;
using VersionedLayout = std::pair<std::int64_t, UiLayout>;

Error no_rows() {
  return Error::sqlite(SqliteError{SQLITE_ERROR, SQLITE_ERROR, "query returned no rows"});
}

std::expected<UiLayout, Error> layout_of(const Json& value) {
  auto layout = UiLayout::from_json_value(value);
  if (!layout) return std::unexpected(Error::serde(std::move(layout).error()));
  return std::move(*layout);
}

std::expected<Snapshot, Error> read_snapshot_file(const std::filesystem::path& path) {
  const auto text = TRY(base::read_file(path));
  auto snapshot = Snapshot::from_json_text(text);
  if (!snapshot) return std::unexpected(Error::serde(std::move(snapshot).error()));
  return std::move(*snapshot);
}

// A document over its size limit is refused before anything is stored.
std::expected<void, Error> check_size(std::string_view what, std::size_t bytes, std::size_t limit) {
  // A document of exactly the limit is accepted.
  if (bytes <= limit) return {};
  return std::unexpected(Error::invalid_params(
      std::string(what) + " too large: it takes " + std::to_string(bytes) +
      " bytes of JSON; the dashboard's limit is " + std::to_string(limit) + " bytes"));
}

// The version of a snapshot file name "ui_layout-{version}.json".
std::optional<std::int64_t> snapshot_file_version(std::string_view name) {
  constexpr std::string_view kPrefix = "ui_layout-";
  constexpr std::string_view kSuffix = ".json";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  // The prefix ends in '-' and the suffix starts with '.', so they cannot overlap and the length
  // cannot go below zero. "ui_layout-12.json" has 17 characters, less 10 and 5 leaves the 2
  // digits.
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  std::int64_t version = 0;
  const auto [end, failure] =
      std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // The number must fill the whole span: "12x" stops early, and an empty or overflowing number
  // sets the error code. None of them yields a version.
  if (failure != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return version;
}

}  // namespace

std::expected<std::pair<std::int64_t, Json>, Error> read_current_layout_value(
    const storage::Db& db) {
  auto row = db.with_connection(
      [](sqlite3* connection) -> std::expected<std::pair<std::int64_t, std::string>, Error> {
        auto query = TRY(storage::Statement::prepare(
            connection,
            "SELECT version, content_json FROM ui_layout ORDER BY version DESC LIMIT 1"));
        // An empty table is an error here, not an empty layout.
        if (!TRY(query.step())) return std::unexpected(no_rows());
        const std::int64_t version = TRY(query.integer(0));
        return std::pair{version, TRY(query.text(1))};
      });
  if (!row) return std::unexpected(std::move(row).error());
  // Parsing waits until the connection callback has returned. Only JSON syntax is checked here;
  // the layout's shape is checked by callers that need a typed layout.
  auto parsed = jsonrpc::read_json(row->second);
  if (!parsed) return std::unexpected(Error::serde(std::move(parsed).error()));
  return std::pair{row->first, std::move(parsed->value)};
}

// Touches neither the table nor the snapshot directory; the directory is created at the first
// snapshot write.
UiLayoutStore::UiLayoutStore(storage::Db db, std::filesystem::path snapshot_dir,
                             LayoutLimits limits)
    : db_(std::move(db)),
      snapshot_dir_(std::move(snapshot_dir)),
      limits_(limits),
      shared_(std::make_shared<Shared>()) {
  // The first receiver is dropped at once: the store keeps none.
  shared_->changes = runtime::broadcast<std::int64_t>({}, kLayoutChangeCapacity).first;
}

std::expected<std::pair<std::int64_t, Json>, Error> UiLayoutStore::current_value() const {
  return read_current_layout_value(db_);
}

std::expected<VersionedLayout, Error> UiLayoutStore::current() const {
  const auto [version, value] = TRY(current_value());
  return VersionedLayout{version, TRY(layout_of(value))};
}

std::expected<std::int64_t, Error> UiLayoutStore::insert_next_version(const Json& document) const {
  return insert_next_version_text(jsonrpc::write_json(document));
}

// The next number is read and used in two statements, so callers hold change_lock to keep another
// change through this store from picking the same number.
std::expected<std::int64_t, Error> UiLayoutStore::insert_next_version_text(
    const std::string& text) const {
  return db_.with_connection([&](sqlite3* connection) -> std::expected<std::int64_t, Error> {
    // max() over an empty table is null, which coalesce turns into 0, so the first version is 1.
    // With rows 4 and 5 the next is 6.
    auto next = TRY(storage::Statement::prepare(
        connection, "SELECT coalesce(max(version), 0) + 1 FROM ui_layout"));
    if (!TRY(next.step())) return std::unexpected(no_rows());
    const std::int64_t version = TRY(next.integer(0));
    // The row is stamped from the wall clock at the insert, while the snapshot file carries the
    // caller's now_ms, so the two times can differ.
    TRY(storage::run_statement(
        connection, "INSERT INTO ui_layout(version, content_json, created_at) VALUES (?1, ?2, ?3)",
        version, text, base::wall_clock_ms()));
    return version;
  });
}

std::expected<void, Error> UiLayoutStore::ensure_default() const {
  std::int64_t seeded = 0;
  {
    // Held over both the check and the insert, so that two concurrent calls cannot both find the
    // table empty and seed it twice.
    std::lock_guard hold(shared_->change_lock);
    auto newest = db_.with_connection(
        [](sqlite3* connection) -> std::expected<std::optional<std::int64_t>, Error> {
          auto query =
              TRY(storage::Statement::prepare(connection, "SELECT max(version) FROM ui_layout"));
          if (!TRY(query.step())) return std::nullopt;
          // max() returns one row even for an empty table, with null in it, hence the optional
          // integer.
          return TRY(query.optional_integer(0));
        });
    if (!newest) return std::unexpected(std::move(newest).error());
    if (*newest) return {};
    seeded = TRY(insert_next_version(default_layout().into_json_value()));
  }
  // Announced outside the block, so the lock is no longer held, and only when a row was really
  // added.
  announce(seeded);
  return {};
}

std::expected<VersionedLayout, Error> UiLayoutStore::apply_patch(const Json& patch,
                                                                 const std::string& reason,
                                                                 std::uint64_t now_ms) const {
  std::int64_t version = 0;
  UiLayout layout;
  {
    std::lock_guard hold(shared_->change_lock);
    // Read under the lock, so the patch applies to the newest version and no other change slips in
    // before the insert.
    auto [current_version, document] = TRY(current_value());
    (void)current_version;
    TRY(check_size("patch", jsonrpc::write_json(patch).size(), limits_.max_patch_bytes));
    // Patches the local document in place. A failure here or in the checks below leaves the table
    // as it was.
    TRY(apply_json_patch(document, patch));
    auto patched = UiLayout::from_json_value(document);
    if (!patched) {
      // Reported as invalid parameters because the patch caused it; a stored layout that cannot be
      // read is a serde error instead.
      return std::unexpected(
          Error::invalid_params("patch produced invalid layout: " + patched.error().to_string()));
    }
    // The patched document itself is stored, not the typed layout, so keys that the layout reader
    // skips stay in the row. The snapshot and the returned value hold only the typed layout.
    const std::string text = jsonrpc::write_json(document);
    TRY(check_size("patched layout", text.size(), limits_.max_layout_bytes));
    layout = std::move(*patched);
    version = TRY(insert_next_version_text(text));
    TRY(prune_rows(version));
  }
  announce(version);
  // The version is already stored and announced by now, so an error from this write does not mean
  // that the layout is unchanged. The layout is not moved in, as it is returned below.
  TRY(write_snapshot(Snapshot{version, now_ms, reason, patch, layout}));
  prune_snapshots(version);
  return VersionedLayout{version, std::move(layout)};
}

std::expected<VersionedLayout, Error> UiLayoutStore::revert(std::int64_t version,
                                                            std::uint64_t now_ms) const {
  std::int64_t restored = 0;
  UiLayout layout;
  {
    std::lock_guard hold(shared_->change_lock);
    // Restores from the snapshot file, not from the table. With version 9 current, reverting to 6
    // stores the layout of 6 as version 10.
    auto snapshot = read_snapshot_file(snapshot_path(version));
    if (!snapshot) {
      const IoError* io = snapshot.error().io_error();
      // Only a missing file means an unknown snapshot; other read or parse errors are passed on as
      // they are.
      if (io && io->code == std::errc::no_such_file_or_directory) {
        return std::unexpected(Error::not_found("snapshot " + std::to_string(version)));
      }
      return std::unexpected(std::move(snapshot).error());
    }
    layout = std::move(snapshot->layout);
    restored = TRY(insert_next_version(layout.serialize()));
    TRY(prune_rows(restored));
  }
  announce(restored);
  // The patch is null because no patch led to this version; the reason names the source snapshot
  // instead.
  TRY(write_snapshot(Snapshot{restored, now_ms, "revert to snapshot " + std::to_string(version),
                              nullptr, layout}));
  prune_snapshots(restored);
  return VersionedLayout{restored, std::move(layout)};
}

std::expected<std::vector<SnapshotSummary>, Error> UiLayoutStore::list_snapshots(
    std::size_t limit) const {
  std::vector<SnapshotSummary> summaries;
  std::error_code error;
  std::filesystem::directory_iterator entries(snapshot_dir_, error);
  // The directory does not exist until a snapshot has been written, so its absence means an empty
  // list.
  if (error == std::errc::no_such_file_or_directory) return summaries;
  if (error) return std::unexpected(Error::io(error));
  for (const auto end = std::filesystem::directory_iterator(); entries != end;
       entries.increment(error)) {
    if (error) return std::unexpected(Error::io(error));
    const auto& path = entries->path();
    if (path.extension() != ".json") continue;
    auto snapshot = read_snapshot_file(path);
    // A file that cannot be read or parsed is left out, so one bad file does not hide the others.
    if (!snapshot) continue;
    summaries.push_back({snapshot->version, snapshot->created_at_ms, std::move(snapshot->reason)});
  }
  // A failed increment makes the iterator equal to the end and so leaves the loop; this check
  // tells that from a finished listing.
  if (error) return std::unexpected(Error::io(error));
  // Directory order is unspecified, so the limit can be applied only after sorting: versions 3, 9
  // and 7 with a limit of 2 give 9 and 7.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const auto& a, const auto& b) { return a.version > b.version; });
  // The size test matters because resize would otherwise pad a short list with empty summaries.
  if (summaries.size() > limit) summaries.resize(limit);
  return summaries;
}

std::expected<void, Error> UiLayoutStore::write_snapshot(const Snapshot& snapshot) const {
  std::error_code error;
  std::filesystem::create_directories(snapshot_dir_, error);
  if (error) return std::unexpected(Error::io(error));
  return base::replace_file(snapshot_path(snapshot.version), snapshot.to_pretty_json());
}

std::expected<void, Error> UiLayoutStore::prune_rows(std::int64_t newest) const {
  return db_.with_connection([&](sqlite3* connection) -> std::expected<void, Error> {
    // With newest 12 and 5 kept versions, rows up to 7 go and 8 to 12 stay.
    TRY(storage::run_statement(connection, "DELETE FROM ui_layout WHERE version <= ?1",
                               newest - limits_.kept_versions));
    return {};
  });
}

void UiLayoutStore::prune_snapshots(std::int64_t newest) const {
  // Every snapshot file older than the kept versions goes, also those left
  // by a run that kept more. A file that cannot be removed is tried again
  // at the next change.
  std::error_code error;
  std::filesystem::directory_iterator entries(snapshot_dir_, error);
  if (error) return;
  for (const auto end = std::filesystem::directory_iterator(); entries != end;
       entries.increment(error)) {
    if (error) return;
    const auto version = snapshot_file_version(entries->path().filename().string());
    // Uses the same bound as prune_rows, so files and rows cover the same range. The version comes
    // from the name, without opening the file, and a name that does not parse is left alone.
    if (version && *version <= newest - limits_.kept_versions) {
      std::error_code ignored;
      std::filesystem::remove(entries->path(), ignored);
    }
  }
}

std::filesystem::path UiLayoutStore::snapshot_path(std::int64_t version) const {
  // Must stay in step with the prefix and suffix in snapshot_file_version, or old files would no
  // longer be recognised and pruned.
  return snapshot_dir_ / ("ui_layout-" + std::to_string(version) + ".json");
}

}  // namespace tavolen::core::ui_layout
