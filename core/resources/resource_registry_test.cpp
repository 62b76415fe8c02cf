/*
 * Checks each change through three views: the entries in memory, the rows in the table and the
 * signals on a receiver. The fixture attaches a store on a fresh database and then subscribes, so
 * what a test body records also counts as a signal until it is drained. The restart tests do
 * without the fixture: two run restore_resource_registry on a database file, and one hands records
 * to a registry that has no store.
 */
#include "core/resources/resource_registry.h"

#include <gtest/gtest.h>

#include "core/testing/db_fixture.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace tavolen::core::resources {
namespace {

using protocol::AgentId;

using storage::testing_support::exec;
using storage::testing_support::rows;

const ResourceId kFileA = ResourceId::for_file("/v/a.md");
const ResourceId kFileB = ResourceId::for_file("/v/b.md");
const ResourceId kTerminal9 = ResourceId::for_terminal(9);
const ResourceId kTerminal10 = ResourceId::for_terminal(10);
const ResourceId kTab = ResourceId::for_browser_tab(3);

// An entry as a store loads it: created by one actor, owned by another.
ResourceEntry entry_of(const char* creator, const char* owner, ResourceKind kind) {
  // The group follows the creator, not the owner: a file created by "agent:x" and owned by
  // "actor:user" keeps the group of "agent:x".
  return {AgentId(creator), AgentId(owner), group_id(AgentId(creator), kind), kind};
}

// Counts the change signals that have arrived so far.
std::size_t drain(runtime::BroadcastReceiver<OwnershipChanged>& receiver) {
  // Counting takes the signals off the receiver, so a later call sees just those sent in between.
  // Tests also call it and ignore the result, to clear the signals of their set-up.
  std::size_t count = 0;
  while (receiver.try_recv()) ++count;
  return count;
}

class ResourceRegistryTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    FreshDbTest::SetUp();
    registry_.attach_store(ResourceStore(*db_));
    signals_ = registry_.subscribe();
  }
  std::vector<std::string> table() const {
    return rows(*db_,
                "SELECT resource_id, owner_id, created_by, group_id FROM resource_ownership "
                "ORDER BY resource_id");
  }

  ResourceRegistry registry_;
  runtime::BroadcastReceiver<OwnershipChanged> signals_;
};

TEST_F(ResourceRegistryTest, RecordingReplacesTheWholeEntryAndWritesThrough) {
  registry_.record(kFileA, ResourceKind::File, AgentId("agent:a"));
  const ResourceEntry second = registry_.record(kFileA, ResourceKind::File, AgentId("agent:b"));
  // Recording again also replaces creator and group, where set_owner would have kept those of
  // "agent:a".
  EXPECT_EQ(second, (ResourceEntry{AgentId("agent:b"), AgentId("agent:b"), "agent:b/file",
                                   ResourceKind::File}));
  EXPECT_EQ(registry_.owner(kFileA), AgentId("agent:b"));
  EXPECT_EQ(registry_.owner(kFileB), std::nullopt);
  EXPECT_EQ(table(), std::vector<std::string>{"file//v/a.md|agent:b|agent:b|agent:b/file"});
  EXPECT_EQ(drain(signals_), 2u);
}

TEST_F(ResourceRegistryTest, ChangingTheOwnerKeepsCreatorAndGroup) {
  registry_.record(kTab, ResourceKind::Browser, AgentId("agent:a"));
  drain(signals_);
  // True says that the id is recorded, not that anything changed; the signal count below tells the
  // two apart.
  EXPECT_TRUE(registry_.set_owner(kTab, AgentId("agent:a")));
  EXPECT_EQ(drain(signals_), 0u) << "the same owner is no change";
  EXPECT_TRUE(registry_.set_owner(kTab, AgentId("actor:user")));
  EXPECT_EQ(drain(signals_), 1u);
  // A failed change of owner must not create an entry: the snapshot below still holds the tab
  // alone.
  EXPECT_FALSE(registry_.set_owner(kFileA, AgentId("actor:user")));
  EXPECT_EQ(
      registry_.ownership_snapshot(),
      (std::vector<OwnershipRecord>{{"browser.tab/3", AgentId("actor:user"), "agent:a/browser"}}));
  EXPECT_EQ(table(), std::vector<std::string>{"browser.tab/3|actor:user|agent:a|agent:a/browser"});
}

TEST_F(ResourceRegistryTest, BulkReleasesTakeOnlyTheActorsResourcesOfTheirKind) {
  registry_.record(kFileA, ResourceKind::File, AgentId("actor:user"));
  registry_.record(kFileB, ResourceKind::File, AgentId("actor:user"));
  registry_.record(ResourceId::for_file("/v/other.md"), ResourceKind::File, AgentId("agent:a"));
  registry_.record(kTerminal9, ResourceKind::Terminal, AgentId("actor:user"));
  registry_.record(kTab, ResourceKind::Browser, AgentId("actor:user"));
  drain(signals_);

  // The user holds two files here. kFileA is the one to keep, so kFileB alone goes and the count
  // is 1; the file of "agent:a" is out of reach.
  EXPECT_EQ(registry_.forget_files_owned_by_except(AgentId("actor:user"), kFileA), 1u);
  EXPECT_EQ(registry_.owner(kFileA), AgentId("actor:user"));
  EXPECT_EQ(registry_.owner(kFileB), std::nullopt);
  EXPECT_EQ(registry_.forget_files_owned_by_except(AgentId("actor:user"), std::nullopt), 1u);
  EXPECT_EQ(registry_.forget_terminals_owned_by(AgentId("agent:a")), 0u);
  // Three releases ran since the last drain: two removed one file each, and the one for "agent:a"
  // found no terminal. That makes 2 signals, not 3.
  EXPECT_EQ(drain(signals_), 2u) << "a release that matches nothing sends no signal";
  EXPECT_EQ(registry_.forget_terminals_owned_by(AgentId("actor:user")), 1u);
  EXPECT_EQ(registry_.forget_browser_tabs_owned_by(AgentId("actor:user")), 1u);
  EXPECT_EQ(registry_.owned_resource_counts(),
            (std::map<protocol::AgentId, std::size_t>{{AgentId("agent:a"), 1}}));
  EXPECT_EQ(table(), std::vector<std::string>{"file//v/other.md|agent:a|agent:a|agent:a/file"});
  EXPECT_TRUE(registry_.forget(ResourceId::for_file("/v/other.md")));
  EXPECT_FALSE(registry_.forget(ResourceId::for_file("/v/other.md")));
  EXPECT_TRUE(table().empty());
  EXPECT_TRUE(registry_.owned_resource_counts().empty());
}

TEST_F(ResourceRegistryTest, TheSnapshotIsSortedByIdBytes) {
  registry_.record(kTerminal9, ResourceKind::Terminal, AgentId("a"));
  registry_.record(kTerminal10, ResourceKind::Terminal, AgentId("a"));
  registry_.record(kFileA, ResourceKind::File, AgentId("b"));
  registry_.record(kTab, ResourceKind::Browser, AgentId("a"));
  std::vector<std::string> ids;
  for (const OwnershipRecord& record : registry_.ownership_snapshot())
    ids.push_back(record.resource_id);
  // Ids compare as text, not by number: "terminal/10" comes before "terminal/9" because the byte
  // '1' is less than '9'.
  EXPECT_EQ(ids, (std::vector<std::string>{"browser.tab/3", "file//v/a.md", "terminal/10",
                                           "terminal/9"}));
  EXPECT_EQ(registry_.owned_resource_counts(),
            (std::map<protocol::AgentId, std::size_t>{{AgentId("a"), 3}, {AgentId("b"), 1}}));
}

// What one run of the core records is owned by the root agent after a restart.
TEST(ResourceOwnershipRestartTest, RowsSurviveARestartAndGoToTheRootAgent) {
  tavolen::testing::TempDir scratch;
  const auto path = scratch.path() / "tavolen.db";
  {
    // This handle and the registry live in an inner block, so both are gone before the file is
    // opened again. What the second run sees must come from the table.
    auto db = storage::Db::open(path).value();
    ResourceRegistry registry = restore_resource_registry(db);
    registry.record(kFileA, ResourceKind::File, AgentId("actor:user"));
    registry.record(kTerminal9, ResourceKind::Terminal, AgentId("actor:user"));
    registry.record(kTab, ResourceKind::Browser, AgentId("agent:root"));
    registry.record(kFileB, ResourceKind::File, AgentId("agent:child"));
  }
  auto db = storage::Db::open(path).value();
  // Capturing starts after the first run, so the lines checked below come from the second restore
  // alone.
  tavolen::testing::CapturedLog log;
  ResourceRegistry restored = restore_resource_registry(db);
  EXPECT_EQ(
      restored.ownership_snapshot(),
      (std::vector<OwnershipRecord>{{"browser.tab/3", AgentId("agent:root"), "agent:root/browser"},
                                    {"file//v/a.md", AgentId("agent:root"), "actor:user/file"},
                                    {"file//v/b.md", AgentId("agent:root"), "agent:child/file"},
                                    {"terminal/9", AgentId("agent:root"), "actor:user/terminal"}}));
  EXPECT_EQ(rows(db,
                 "SELECT resource_id, owner_id, created_by FROM resource_ownership "
                 "ORDER BY resource_id"),
            (std::vector<std::string>{
                "browser.tab/3|agent:root|agent:root", "file//v/a.md|agent:root|actor:user",
                "file//v/b.md|agent:root|agent:child", "terminal/9|agent:root|actor:user"}));
  const auto lines = log.lines();
  // The user held a file and a terminal and the child agent one file, which gives two lines in
  // owner order. The tab already belonged to the root agent, so it is not handed over and adds no
  // line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("previous owner actor:user, 2 resources"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("previous owner agent:child, 1 resources"), std::string::npos)
      << lines[1];
}

TEST(ResourceOwnershipRestartTest, ReleaseGroupsByPreviousOwnerAndSignalsOnce) {
  ResourceRegistry registry;
  auto signals = registry.subscribe();
  // The groups go by owner, not creator: kFileB was created by "agent:x" but joins kFileA under
  // the user. kTerminal9 already has the new owner, so it is in no group. The two moves together
  // send one signal.
  const auto released = registry.restore_and_release_to(
      {{kFileA, entry_of("actor:user", "actor:user", ResourceKind::File)},
       {kTerminal9, entry_of("agent:root", "agent:root", ResourceKind::Terminal)},
       {kFileB, entry_of("agent:x", "actor:user", ResourceKind::File)}},
      AgentId::supervisor());
  EXPECT_EQ(released, (std::vector<ReleasedGroup>{{AgentId::user(), {kFileA, kFileB}}}));
  EXPECT_EQ(drain(signals), 1u);
  // Nothing is left to hand over, since the first call gave every resource to the supervisor. No
  // change means an empty result and no signal.
  EXPECT_TRUE(registry.restore_and_release_to({}, AgentId::supervisor()).empty());
  EXPECT_EQ(drain(signals), 0u);
}

TEST(ResourceOwnershipRestartTest, BootPrunesToTheNewestRows) {
  tavolen::testing::TempDir scratch;
  auto db = storage::Db::open(scratch.path() / "tavolen.db").value();
  // Rows are inserted oldest first. With 510 rows and room for 500, the ten oldest go,
  // "terminal/0" to "terminal/9", so the row checked at the end is the last one to fall out.
  for (int i = 0; i < 510; ++i) {
    exec(db, "INSERT INTO resource_ownership VALUES ('terminal/" + std::to_string(i) +
                 "', 'terminal', 'a', 'a', 'a/terminal')");
  }
  EXPECT_EQ(restore_resource_registry(db).ownership_snapshot().size(), 500u);
  EXPECT_TRUE(rows(db, "SELECT 1 FROM resource_ownership WHERE resource_id='terminal/9'").empty());
}

}  // namespace
}  // namespace tavolen::core::resources
