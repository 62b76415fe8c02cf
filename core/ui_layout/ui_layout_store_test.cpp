/*
 * Exercises the layout store end to end against a real database file and snapshot directory, both
 * inside a temp directory. Tests usually seed version 1, subscribe, then patch or revert, and
 * compare four views of the result: the returned pair, the row text, the snapshot file and the
 * announced versions. Version numbers are written out literally, so an added or removed change in
 * a test shifts the numbers after it. The SQL helpers read the table directly, which lets a test
 * see what the store wrote and not just what it reads back.
 */
#include "core/ui_layout/ui_layout_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "base/file.h"
#include "core/storage/statement.h"
#include "core/ui_layout/default_layout.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"

namespace tavolen::core::ui_layout {
namespace {

using nlohmann::json;

class UiLayoutStoreTest : public ::testing::Test {
 protected:
  // SetUp hands the store a directory that does not exist yet and leaves it uncreated, so tests
  // can tell from its absence that no snapshot was written.
  void SetUp() override {
    auto opened = storage::Db::open(temp_.path() / "tavolen.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db_ = std::make_unique<storage::Db>(std::move(*opened));
    store_ = std::make_unique<UiLayoutStore>(*db_, snapshot_dir());
  }

  std::filesystem::path snapshot_dir() const { return temp_.path() / "snapshots" / "ui_layout"; }

  // Counts rows, not the highest version number: the two differ once old versions are pruned. A
  // count that cannot be read as an integer comes back as -1, which matches no expected value.
  std::int64_t version_count() const {
    return db_->with_connection([](sqlite3* connection) {
      auto query = storage::Statement::prepare(connection, "SELECT count(*) FROM ui_layout");
      EXPECT_TRUE(query.has_value());
      EXPECT_TRUE(query->step().value_or(false));
      return query->integer(0).value_or(-1);
    });
  }

  // Returns the row's exact text, so tests can compare bytes as well as parsed values. A version
  // without a row fails the step expectation.
  std::string stored_text(std::int64_t version) const {
    return db_->with_connection([version](sqlite3* connection) {
      auto query = storage::Statement::prepare(
          connection, "SELECT content_json FROM ui_layout WHERE version = ?1");
      EXPECT_TRUE(query.has_value());
      EXPECT_TRUE(query->bind_all(version).has_value());
      EXPECT_TRUE(query->step().value_or(false));
      return query->text(0).value_or("");
    });
  }

  // Builds the file name by hand instead of asking the store, which pins the
  // "ui_layout-{version}.json" naming that list, revert and pruning rely on.
  Snapshot snapshot_of(std::int64_t version) const {
    const auto text =
        base::read_file(snapshot_dir() / ("ui_layout-" + std::to_string(version) + ".json"));
    EXPECT_TRUE(text.has_value()) << version;
    auto snapshot = Snapshot::from_json_text(text.value_or(""));
    EXPECT_TRUE(snapshot.has_value()) << version;
    return snapshot.value_or(Snapshot{});
  }

  // For patches that must succeed, with the fixed time 1000 that the snapshot expectations repeat.
  // On failure the test is marked failed but goes on with version 0 and an empty layout.
  std::pair<std::int64_t, UiLayout> patch(const char* text, const std::string& reason = "r") {
    auto patched = store_->apply_patch(json::parse(text), reason, 1000);
    EXPECT_TRUE(patched.has_value()) << text << ": " << patched.error().to_string();
    return patched.value_or(std::pair<std::int64_t, UiLayout>{});
  }

  tavolen::testing::TempDir temp_;
  // Filled by SetUp, which a test body runs only after.
  std::unique_ptr<storage::Db> db_;
  // Members are destroyed in reverse order, so the store goes first, then the database handle, and
  // the temp directory last.
  std::unique_ptr<UiLayoutStore> store_;
};

TEST_F(UiLayoutStoreTest, SeedsTheDefaultOnceWithoutASnapshot) {
  const auto empty = store_->current();
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().to_string(), "storage error: query returned no rows");

  // Subscribing before the seed is what lets the test see version 1 announced.
  auto changes = store_->subscribe();
  ASSERT_TRUE(store_->ensure_default().has_value());
  ASSERT_TRUE(store_->ensure_default().has_value());
  EXPECT_EQ(version_count(), 1);
  EXPECT_EQ(changes.try_recv(), std::optional<std::int64_t>(1));
  // The second ensure_default found a version and did nothing: one row and one announcement for
  // two calls.
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_EQ(store_->current(), (std::pair<std::int64_t, UiLayout>{1, default_layout()}));
  // Keys come out sorted ("children" before "id" before "kind") and without spaces. The root has
  // no "props" at all, which the next test depends on.
  EXPECT_EQ(
      stored_text(1),
      R"({"root":{"children":[{"children":[{"id":"today-calendar","kind":"calendar_tile",)"
      R"("props":{"start":"Today"}}],"id":"today","kind":"panel","props":{"title":"Today"}}],)"
      R"("id":"root","kind":"app"}})");
  EXPECT_FALSE(std::filesystem::exists(snapshot_dir()));
}

TEST_F(UiLayoutStoreTest, PatchesStoreANewVersionWithItsSnapshot) {
  ASSERT_TRUE(store_->ensure_default().has_value());
  // The stored root has no props member to add under.
  const auto refused = store_->apply_patch(
      json::parse(R"([{"op": "add", "path": "/root/props/_x", "value": 4}])"), "move", 5);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().to_string().starts_with("invalid params: patch failed: "))
      << refused.error().to_string();
  // The failed patch used up no version number, so the next successful one below is still version
  // 2.
  EXPECT_EQ(version_count(), 1);

  auto changes = store_->subscribe();
  const char* add_x = R"([{"op": "add", "path": "/root/children/0/props/_x", "value": 4}])";
  // The quotes in the reason must survive being escaped in the snapshot file and read back.
  const auto [version, layout] = patch(add_x, "move \"today\"");
  EXPECT_EQ(version, 2);
  EXPECT_EQ(layout.root.children[0].props, json::parse(R"({"title": "Today", "_x": 4})"));
  EXPECT_EQ(changes.try_recv(), std::optional<std::int64_t>(2));
  const Snapshot snapshot = snapshot_of(2);
  // The snapshot keeps the patch as it was sent next to the layout it led to, with the caller's
  // time and reason.
  EXPECT_EQ(snapshot, (Snapshot{2, 1000, "move \"today\"", json::parse(add_x), layout}));

  // An empty patch stores the same document again.
  EXPECT_EQ(patch("[]"), (std::pair<std::int64_t, UiLayout>{3, layout}));
  EXPECT_EQ(stored_text(3), stored_text(2));
  EXPECT_EQ(snapshot_of(3).patch, json::array());
}

// Covers the stages at which a change can fail: the patch is not an array of operations, an
// operation fails on the document, or the patched document no longer reads as a layout. In the
// last case "add" on the existing "children" replaces it with null, which is valid as a patch but
// not as a layout.
TEST_F(UiLayoutStoreTest, RefusedPatchesStoreNothing) {
  ASSERT_TRUE(store_->ensure_default().has_value());
  auto changes = store_->subscribe();
  const struct {
    const char* patch;
    const char* error_start;
  } cases[] = {
      {R"({"op": "add"})", "invalid params: invalid JSON Patch: "},
      {R"([{"op": "test", "path": "/root/id", "value": "x"}])", "invalid params: patch failed: "},
      {R"([{"op": "replace", "path": "/root/kind", "value": 3}])",
       "invalid params: patch produced invalid layout: invalid type: integer `3`, expected a "
       "string"},
      {R"([{"op": "add", "path": "/root/children", "value": null}])",
       "invalid params: patch produced invalid layout: "},
  };
  // Since no case stores anything, each one starts from the same version 1.
  for (const auto& c : cases) {
    const auto refused = store_->apply_patch(json::parse(c.patch), "", 1);
    ASSERT_FALSE(refused.has_value()) << c.patch;
    EXPECT_TRUE(refused.error().to_string().starts_with(c.error_start))
        << refused.error().to_string();
  }
  EXPECT_EQ(version_count(), 1);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(snapshot_dir()));
}

TEST_F(UiLayoutStoreTest, UnknownMembersStayInTheStoredTextOnly) {
  ASSERT_TRUE(store_->ensure_default().has_value());
  const auto [version, layout] =
      patch(R"([{"op": "add", "path": "/root/children/0/extra", "value": [1]}])");
  // The layout reader drops "extra", so the typed result equals the default although the stored
  // document has changed.
  EXPECT_EQ(layout, default_layout());
  // The snapshot holds the typed layout, so "extra" is missing there too. A revert to this version
  // would therefore not bring it back.
  EXPECT_EQ(snapshot_of(version).layout, default_layout());
  // Later patches start from the stored value, member included.
  patch(R"([{"op": "add", "path": "/root/children/0/props/_y", "value": 2}])");
  const auto current = store_->current_value();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->second["root"]["children"][0]["extra"], json::array({1}));
  EXPECT_EQ(store_->current()->second.root.children[0].props["_y"], 2);
}

TEST_F(UiLayoutStoreTest, RevertRestoresASnapshotAsANewVersion) {
  ASSERT_TRUE(store_->ensure_default().has_value());
  // Version 1 has a row but no snapshot file, and revert looks for the file, so the seed cannot be
  // reverted to.
  const auto missing = store_->revert(1, 7);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), Error::Kind::NotFound);
  EXPECT_EQ(missing.error().own_text(), "snapshot 1");

  // The default root has one child at index 0. Version 2 appends "a" at index 1, version 3 appends
  // "b" at index 2, and version 4 removes index 1, which is "a". Reverting to 3 must bring "a"
  // back as version 5.
  patch(R"([{"op": "add", "path": "/root/children/-", "value": {"id": "a", "kind": "clock"}}])");
  const auto [three, at_three] =
      patch(R"([{"op": "add", "path": "/root/children/-", "value": {"id": "b", "kind": "list"}}])");
  patch(R"([{"op": "remove", "path": "/root/children/1"}])");
  auto changes = store_->subscribe();
  const auto reverted = store_->revert(three, 77);
  ASSERT_TRUE(reverted.has_value()) << reverted.error().to_string();
  EXPECT_EQ(*reverted, (std::pair<std::int64_t, UiLayout>{5, at_three}));
  EXPECT_EQ(changes.try_recv(), std::optional<std::int64_t>(5));
  // The null patch is what marks a snapshot as coming from a revert; an empty patch would be
  // stored as an empty array.
  EXPECT_EQ(snapshot_of(5), (Snapshot{5, 77, "revert to snapshot 3", nullptr, at_three}));
  // A version made by a revert has its own snapshot, so it can be reverted to in turn; this stores
  // version 6.
  const auto again = store_->revert(5, 78);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->second, at_three);

  // A negative version names no file; a broken file is a reader's error.
  EXPECT_EQ(store_->revert(-2, 1).error().own_text(), "snapshot -2");
  ASSERT_TRUE(base::replace_file(snapshot_dir() / "ui_layout-4.json", "{\"version\": 4}"));
  const auto broken = store_->revert(4, 1);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), Error::Kind::Serde);
  // One seed, three patches and two good reverts make six rows; the failed reverts added none.
  EXPECT_EQ(version_count(), 6);
}

TEST_F(UiLayoutStoreTest, ListsSnapshotsNewestFirstSkippingOtherFiles) {
  // The snapshot directory does not exist at this point, and that gives an empty list, not an
  // error.
  EXPECT_EQ(store_->list_snapshots(50).value(), std::vector<SnapshotSummary>{});
  ASSERT_TRUE(store_->ensure_default().has_value());
  patch("[]", "first");
  patch("[]", "second");
  patch("[]", "third");
  const std::string complete = snapshot_of(2).to_pretty_json();
  // Each file gets half a record, which is not valid JSON. Of these, "broken.json" has the right
  // extension and must be passed over for its content, while ".json" counts as a name without an
  // extension.
  for (const char* name : {"notes.txt", "ui_layout-9", ".json", "broken.json"}) {
    ASSERT_TRUE(base::replace_file(snapshot_dir() / name, complete.substr(0, complete.size() / 2)));
  }
  // Now the content is complete, so only the missing extension can keep this file off the list.
  ASSERT_TRUE(base::replace_file(snapshot_dir() / "ui_layout-9", complete));
  std::filesystem::create_directory(snapshot_dir() / "dir.json");
  // Any complete record counts, whatever its file is called.
  ASSERT_TRUE(base::replace_file(snapshot_dir() / "copy.json", complete));

  const auto listed = store_->list_snapshots(50);
  ASSERT_TRUE(listed.has_value()) << listed.error().to_string();
  // Versions 2, 3 and 4 plus "copy.json", whose record also says version 2. The list goes by the
  // version inside the record and does not merge duplicates.
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ((*listed)[0], (SnapshotSummary{4, 1000, "third"}));
  EXPECT_EQ((*listed)[1], (SnapshotSummary{3, 1000, "second"}));
  EXPECT_EQ((*listed)[2].version, 2);
  EXPECT_EQ((*listed)[3].version, 2);
  EXPECT_EQ(store_->list_snapshots(1)->size(), 1u);
  EXPECT_TRUE(store_->list_snapshots(0)->empty());
}

TEST_F(UiLayoutStoreTest, AnUnwritableSnapshotStillStoresAndAnnouncesTheVersion) {
  ASSERT_TRUE(store_->ensure_default().has_value());
  std::filesystem::create_directories(temp_.path() / "snapshots");
  // A regular file now sits where the directory should be, so creating the directory or a file in
  // it must fail.
  ASSERT_TRUE(base::replace_file(snapshot_dir(), "not a directory"));
  auto changes = store_->subscribe();
  const auto patched = store_->apply_patch(json::array(), "", 1);
  ASSERT_FALSE(patched.has_value());
  EXPECT_EQ(patched.error().kind(), Error::Kind::Io);
  // The row is stored before the snapshot is attempted, so the error does not mean the change was
  // undone. A caller that simply retries would store another version.
  EXPECT_EQ(version_count(), 2);
  EXPECT_EQ(changes.try_recv(), std::optional<std::int64_t>(2));
}

// Each change stores the whole layout twice (a row and a snapshot file): a
// large layout or patch is refused, and only the newest versions are kept.
TEST_F(UiLayoutStoreTest, RefusesOversizedChangesAndKeepsOnlyTheNewestVersions) {
  const UiLayoutStore bounded(
      *db_, snapshot_dir(),
      LayoutLimits{.max_layout_bytes = 2000, .max_patch_bytes = 1000, .kept_versions = 3});
  ASSERT_TRUE(bounded.ensure_default().has_value());
  auto changes = bounded.subscribe();
  // The length sets the size of the "props" string and so the size of the change. Around it, the
  // note takes 35 more bytes and the patch another 49: length 900 gives a 984-byte patch.
  auto add_note = [](std::size_t length) {
    const json note = {{"id", "n"}, {"kind", "note"}, {"props", std::string(length, 'x')}};
    return json::array({{{"op", "add"}, {"path", "/root/children/-"}, {"value", note}}});
  };
  struct Case {
    json patch;
    std::string error;  // empty: stored; "{}" stands for the patched layout's size
  };
  // The first patch takes 1584 bytes and breaks the patch limit of 1000. The second passes and
  // grows the layout from 190 to 1126 bytes. The third is the same patch, but the layout would
  // reach 2062 bytes, over its limit of 2000.
  const std::vector<Case> cases = {
      {add_note(1500), "invalid params: patch too large: it takes " +
                           std::to_string(jsonrpc::write_json(add_note(1500)).size()) +
                           " bytes of JSON; the dashboard's limit is 1000 bytes"},
      {add_note(900), ""},
      {add_note(900),
       "invalid params: patched layout too large: it takes {} bytes of JSON; the dashboard's "
       "limit is 2000 bytes"},
  };
  for (const auto& c : cases) {
    // Repeats the patch by hand on the current document, to learn the size that the error text
    // must name.
    json grown = bounded.current_value().value().second;
    grown["root"]["children"].push_back(c.patch[0]["value"]);
    std::string expected = c.error;
    if (const auto at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, std::to_string(jsonrpc::write_json(grown).size()));
    }
    const auto outcome = bounded.apply_patch(c.patch, "note", 1);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.has_value()) << outcome.error().to_string();
    } else {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error().to_string(), expected);
    }
  }
  // Only the second case was stored, as version 2, so nothing has been pruned yet with three
  // versions kept.
  EXPECT_EQ(version_count(), 2);
  EXPECT_EQ(changes.try_recv(), std::optional<std::int64_t>(2));
  EXPECT_EQ(changes.try_recv(), std::nullopt);

  // A snapshot file left by a run that kept more goes too; other files stay.
  ASSERT_TRUE(
      base::replace_file(snapshot_dir() / "ui_layout-0.json", snapshot_of(2).to_pretty_json()));
  ASSERT_TRUE(base::replace_file(snapshot_dir() / "notes.json", "{}"));
  // These store versions 3 to 7. With three kept, 5, 6 and 7 remain, so the revert to 6 still
  // finds its file and becomes version 8.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(bounded.apply_patch(json::array(), "again", 1).has_value());
  }
  const auto reverted = bounded.revert(6, 1);
  ASSERT_TRUE(reverted.has_value()) << reverted.error().to_string();
  EXPECT_EQ(reverted->first, 8);
  EXPECT_EQ(version_count(), 3);
  EXPECT_EQ(stored_text(8), stored_text(6));
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(snapshot_dir())) {
    files.insert(entry.path().filename().string());
  }
  // With 8 the newest, 6 to 8 stay and 5 goes. "notes.json" survives because its name does not
  // have the snapshot form.
  EXPECT_EQ(files, (std::set<std::string>{"notes.json", "ui_layout-6.json", "ui_layout-7.json",
                                          "ui_layout-8.json"}));
  const auto pruned = bounded.revert(5, 1);
  ASSERT_FALSE(pruned.has_value());
  EXPECT_EQ(pruned.error().kind(), Error::Kind::NotFound);
  EXPECT_EQ(bounded.current()->first, 8);
}

TEST_F(UiLayoutStoreTest, ConcurrentChangesKeepEveryChange) {
  ASSERT_TRUE(store_->ensure_default().has_value());
  auto changes = store_->subscribe();
  constexpr int kThreads = 4;
  constexpr int kEach = 3;  // within the channel's 16 unread versions
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Each thread works on its own copy, so the test also proves that copies share one lock.
      // With a lock for each copy, two threads could patch the same version and one node would be
      // lost.
      const UiLayoutStore copy = *store_;
      for (int i = 0; i < kEach; ++i) {
        const json node = {{"id", std::to_string(t) + "-" + std::to_string(i)}, {"kind", "clock"}};
        const auto patched = copy.apply_patch(
            json::array({{{"op", "add"}, {"path", "/root/children/-"}, {"value", node}}}), "", 1);
        EXPECT_TRUE(patched.has_value());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto current = store_->current();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->first, 1 + kThreads * kEach);
  // The seed's one child plus the 12 added nodes. The version alone would not show a lost update;
  // the child count does.
  EXPECT_EQ(current->second.root.children.size(), 1u + kThreads * kEach);
  // Versions are announced after the lock is released, so they may arrive out of order. The set
  // checks that all 12 came, without asking for an order.
  std::set<std::int64_t> announced;
  while (auto version = changes.try_recv()) announced.insert(*version);
  EXPECT_EQ(announced.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace tavolen::core::ui_layout
