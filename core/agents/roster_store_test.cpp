/*
 * Drives RosterStore against a real database and a temporary mailbox directory, checking rows,
 * file contents and captured warnings. Since the store returns no errors, failures are observed
 * through the log, through files that are absent and through empty results. Damage is set up from
 * outside the store, with raw SQL or files put in place by hand. The cases cover the roster,
 * single and batched status records, results, task cards and a store without a mailbox.
 */
#include "core/agents/roster_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/agents/result_files.h"
#include "core/testing/db_fixture.h"
#include "protocol/id_literals.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace tavolen::core::agents {
namespace {

using namespace protocol::id_literals;

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;

// Builds a row with a fixed label and the thread id "t-" plus the agent id. The other columns keep
// their defaults, so each test names just the values it depends on.
RosterRow stored(std::string_view id, std::optional<std::string_view> parent, AgentStatus status,
                 std::int64_t created_at) {
  RosterRow row;
  row.id = protocol::AgentId(id);
  if (parent) row.parent_id.emplace(*parent);
  row.status = status;
  row.label = "label";
  row.thread_id = protocol::ThreadId("t-" + row.id.str());
  row.created_at = created_at;
  return row;
}

// Reads bytes unchanged. A missing file gives an empty string, so a check on its content fails
// with that text and not with an exception.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the directories above the file and overwrites what was there. The temporary stream
// closes at the end of the statement, so the bytes can be read back at once.
void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Looks for a fragment within single log lines, since a warning continues with error text that a
// test need not spell out.
bool logged(const testing::CapturedLog& log, std::string_view part) {
  for (const auto& line : log.lines()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

class RosterStoreTest : public FreshDbTest {
 protected:
  // Each call makes a separate store over the same directory and database, so nothing a test reads
  // back depends on one store object.
  RosterStore store() const { return RosterStore(root_, *db_); }
  // Spells out the mailbox layout independently of the store, so a change of paths there is
  // noticed.
  std::filesystem::path task_file(std::string_view key, std::string_view name) const {
    return root_ / "tasks" / std::string(key) / std::string(name);
  }

  testing::TempDir temp_;
  // Initialized from temp_, so it has to be declared after it. The directory itself is not created
  // here, which lets tests check that a refused write did not create it either.
  std::filesystem::path root_ = temp_.path() / "acp";
};

// Starting the numbers at 1000 gives the ids equal length, so their text order is also their
// numeric order. Failed and completed rows are mixed and count together towards the limit.
TEST_F(RosterStoreTest, PruneKeepsTheNewestFiveHundredFinishedRowsAndEveryRunningOne) {
  const auto roster = store();
  for (int i = 0; i < 600; ++i) {
    // Pairs share a creation time: the tie goes to the larger id.
    roster.upsert(stored("f" + std::to_string(1000 + i), std::nullopt,
                         i % 3 == 0 ? AgentStatus::kFailed : AgentStatus::kCompleted, i / 2));
  }
  // With the time -5 this row is older than all the finished ones, so it would be the first to go
  // if pruning looked at age alone.
  roster.upsert(stored("live", std::nullopt, AgentStatus::kRunning, -5));
  roster.prune_terminal(500);
  const auto left = roster.load_all();
  // 500 finished rows plus the running one. The running row comes first because the load sorts by
  // creation time.
  ASSERT_EQ(left.size(), 501u);
  EXPECT_EQ(left[0].id, "live"_agent);
  EXPECT_EQ(left[1].id, "f1100"_agent);  // f1000..f1099 went, oldest first
  EXPECT_EQ(left.back().id, "f1599"_agent);
}

// After the two updates a and b are each other's parent and c hangs below b. From a the walk finds
// b, then a again, which is dropped, and c. Root is not returned, since a no longer names it as
// parent. The store itself would accept such links, so the query has to end by itself.
TEST_F(RosterStoreTest, SubtreeWithACycleReturnsEachRowOnce) {
  const auto roster = store();
  roster.upsert(stored("root", std::nullopt, AgentStatus::kRunning, 1));
  roster.upsert(stored("a", "root", AgentStatus::kRunning, 2));
  roster.upsert(stored("b", "c", AgentStatus::kRunning, 3));
  roster.upsert(stored("c", "b", AgentStatus::kRunning, 4));
  exec(*db_, "UPDATE running_agents SET parent_id = 'a' WHERE id = 'b'");
  exec(*db_, "UPDATE running_agents SET parent_id = 'b' WHERE id = 'a'");
  std::vector<std::string> ids;
  for (const auto& row : roster.load_subtree("a"_agent)) ids.push_back(row.id.str());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

// One unreadable created_at empties the whole load: "good" is lost with it. A caller therefore
// never works on part of the tree without knowing it from the log.
TEST_F(RosterStoreTest, AColumnOfTheWrongTypeEmptiesTheLoadWithItsWarning) {
  const testing::CapturedLog log;
  const auto roster = store();
  roster.upsert(stored("good", std::nullopt, AgentStatus::kRunning, 1));
  exec(*db_,
       "INSERT INTO running_agents(id, visibility, status, label, thread_id, created_at) VALUES "
       "('bad', 'visible', 'running', 'l', 't', 'yesterday')");
  EXPECT_TRUE(roster.load_all().empty());
  EXPECT_TRUE(logged(log, "roster rehydrate (load_all) failed: "));
  EXPECT_TRUE(roster.load_subtree("bad"_agent).empty());
  EXPECT_TRUE(logged(log, "roster per-root rehydrate (load_subtree) failed: "));
}

// Without the table each statement fails, yet the calls return normally and leave a warning each.
// remove gets a non-empty list because an empty one would return before reaching the database.
TEST_F(RosterStoreTest, DatabaseFailuresBecomeWarnings) {
  const testing::CapturedLog log;
  const auto roster = store();
  exec(*db_, "DROP TABLE running_agents");
  roster.upsert(stored("a", std::nullopt, AgentStatus::kRunning, 1));
  roster.set_status("a"_agent, AgentStatus::kFailed);
  roster.remove({"a"_agent});
  roster.prune_terminal(500);
  for (const char* warning :
       {"roster persist (upsert) failed: ", "roster persist (set_status) failed: ",
        "roster prune (malformed eviction) failed: ",
        "roster prune (terminal retention) failed: "}) {
    EXPECT_TRUE(logged(log, warning)) << warning;
  }
}

TEST_F(RosterStoreTest, StatusHistoryGrowsAndACorruptFileStartsAfresh) {
  const auto roster = store();
  roster.record_status("t1"_thread, "agent:a"_agent, AgentStatus::kRunning, "spawned");
  roster.record_status("t1"_thread, "agent:a"_agent, AgentStatus::kCompleted, "completed");
  const std::string text = file_text(task_file("t1", "status.md"));
  // The header carries the latest state alone. The expected prefix stops at "- " because the time
  // of the history line comes next and differs from run to run.
  EXPECT_TRUE(text.starts_with("---\nstate: completed\nowner: agent:a\n---\n- ")) << text;
  const auto first = text.find(" working: spawned\n");
  const auto second = text.find(" completed: completed\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  // Both lines are still there and the older one comes first, so the second call kept the history
  // it found.
  EXPECT_LT(first, second);
  EXPECT_EQ(roster.read_status_state("t1"_thread), acp::TaskState::kCompleted);

  // The text has no frontmatter, so parsing fails and its body is not carried over, not even the
  // line that looks like history.
  put_file(task_file("t2", "status.md"), "no fence here\n- old line\n");
  roster.record_status("t2"_thread, "agent:b"_agent, AgentStatus::kCanceled, "canceled");
  const std::string fresh = file_text(task_file("t2", "status.md"));
  EXPECT_EQ(fresh.find("old line"), std::string::npos);
  EXPECT_EQ(std::ranges::count(fresh, '\n'), 5) << fresh;  // 4 frontmatter lines + 1 history
}

TEST_F(RosterStoreTest, StatusesRecordedTogetherLandEachInItsTaskInOrder) {
  const testing::CapturedLog log;
  const auto roster = store();
  // More tasks than writers at once, one task named twice, one bad key.
  std::vector<StatusRecord> records;
  records.reserve(11);
  for (int i = 0; i < 9; ++i) {
    records.push_back({protocol::ThreadId("t" + std::to_string(i)),
                       protocol::AgentId("agent:a" + std::to_string(i)), AgentStatus::kCompleted,
                       "completed"});
  }
  // Placed second, this record follows the completion of t0 with a running state. The order is
  // unusual on purpose: it shows that records are applied as listed and not sorted by state.
  records.insert(records.begin() + 1,
                 {"t0"_thread, "agent:a0"_agent, AgentStatus::kRunning, "spawned"});
  // The third record of t0 is separated from the first two by the other tasks, so grouping must
  // collect a task's records from across the whole list.
  records.push_back({"t0"_thread, "agent:a0"_agent, AgentStatus::kCanceled, "canceled"});
  // The bad key forms a task of its own, and its refusal must not disturb the others.
  records.push_back({"a/b"_thread, "agent:x"_agent, AgentStatus::kFailed, "failed"});
  roster.record_statuses(records);

  for (int i = 1; i < 9; ++i) {
    const std::string key = "t" + std::to_string(i);
    const std::string text = file_text(task_file(key, "status.md"));
    EXPECT_TRUE(
        text.starts_with("---\nstate: completed\nowner: agent:a" + std::to_string(i) + "\n---\n- "))
        << text;
    // Four frontmatter lines and one history line: no task received a line meant for another.
    EXPECT_EQ(std::ranges::count(text, '\n'), 5) << text;
  }
  const std::string twice = file_text(task_file("t0", "status.md"));
  // The header shows the last of the three records, and the checks below find the three history
  // lines in list order.
  EXPECT_TRUE(twice.starts_with("---\nstate: canceled\nowner: agent:a0\n---\n- ")) << twice;
  const auto completed = twice.find(" completed: completed\n");
  const auto spawned = twice.find(" working: spawned\n");
  const auto canceled = twice.find(" canceled: canceled\n");
  ASSERT_NE(completed, std::string::npos) << twice;
  ASSERT_NE(spawned, std::string::npos) << twice;
  ASSERT_NE(canceled, std::string::npos) << twice;
  EXPECT_LT(completed, spawned);
  EXPECT_LT(spawned, canceled);
  EXPECT_TRUE(logged(log, "acp status persist: bad task key"));
}

TEST_F(RosterStoreTest, BadOwnersAndTaskKeysWriteNothingButWarn) {
  const testing::CapturedLog log;
  const auto roster = store();
  // The trailing space makes the owner an invalid endpoint id, so the status file is not written
  // although the task key is good.
  roster.record_status("t1"_thread, "agent:a "_agent, AgentStatus::kRunning, "spawned");
  EXPECT_FALSE(std::filesystem::exists(task_file("t1", "status.md")));
  EXPECT_TRUE(logged(log, "acp status persist: bad endpoint: invalid endpoint id: \"agent:a \""));
  roster.record_status("a/b"_thread, "agent:a"_agent, AgentStatus::kRunning, "spawned");
  EXPECT_TRUE(logged(log, "acp status persist: bad task key: invalid task: \"a/b\""));
  roster.write_result("a/b"_thread, "x");
  EXPECT_TRUE(logged(log, "acp result.md persist failed: "));
  roster.write_task_card("a/b"_thread, acp::TaskCard{"T", {}, {}});
  EXPECT_TRUE(logged(log, "task_card persist failed: "));
  // The refused writes did not even create the mailbox root.
  EXPECT_FALSE(std::filesystem::exists(root_));
  // Reads with a bad key give nothing, as they do for a missing file.
  EXPECT_FALSE(roster.read_result("a/b"_thread));
  EXPECT_FALSE(roster.read_status_state("a/b"_thread));
  EXPECT_FALSE(roster.read_task_card("a/b"_thread));
}

TEST_F(RosterStoreTest, ResultsAndCardsRoundTrip) {
  const testing::CapturedLog log;
  const auto roster = store();
  // No result has been written yet: the answer is empty, and the check at the end shows that it
  // was not logged as a problem.
  EXPECT_FALSE(roster.read_result("t"_thread));
  roster.write_result("t"_thread, "the answer");
  roster.write_result("t"_thread, "");  // an empty result leaves the file alone
  EXPECT_EQ(roster.read_result("t"_thread), "the answer");

  const acp::TaskCard card{"Title", {"g1", "g2"}, "out.md"};
  roster.write_task_card("t"_thread, card);
  EXPECT_EQ(file_text(task_file("t", "task_card.json")),
            R"({"taskTitle":"Title","goals":["g1","g2"],"reviewArtifact":"out.md"})");
  EXPECT_EQ(roster.read_task_card("t"_thread), card);
  // A card without a title is valid JSON but not a valid card, so it reads as absent.
  put_file(task_file("t", "task_card.json"), "{\"goals\":[]}");
  EXPECT_FALSE(roster.read_task_card("t"_thread));

  // The byte 0xFF never occurs in UTF-8. Reading the result replaces it with U+FFFD, whose
  // encoding is EF BF BD, and keeps the text around it.
  put_file(task_file("u", "result.md"), "ok \xff end");
  EXPECT_EQ(roster.read_result("u"_thread), "ok \xEF\xBF\xBD end");
  // The bad byte stands after the frontmatter, but the whole file is checked before parsing, so
  // the state above it is not returned either.
  put_file(task_file("u", "status.md"), "---\nstate: completed\n---\n\xff");
  EXPECT_FALSE(roster.read_status_state("u"_thread));
  EXPECT_TRUE(log.lines().empty());  // reads never warn
}

TEST_F(RosterStoreTest, ResultsWrittenTogetherLandEachInItsTask) {
  const testing::CapturedLog log;
  const auto roster = store();
  roster.write_result("b"_thread, "old b");
  // This makes "result.md" a directory with a file in it, so writing the result of task c has to
  // fail at the file system and not at the key check.
  put_file(task_file("c", "result.md") / "in-the-way", "x");
  // The failing entries stand between good ones, so finding the answer of b shows that an earlier
  // failure did not stop the batch. It also shows that an older result is replaced.
  const std::vector<TaskResult> results{{"a"_thread, "answer a"},
                                        {"bad/key"_thread, "never"},
                                        {"b"_thread, "answer b"},
                                        {"c"_thread, "refused"},
                                        {"d"_thread, ""}};
  write_results(roster, results);
  EXPECT_EQ(roster.read_result("a"_thread), "answer a");
  EXPECT_EQ(roster.read_result("b"_thread), "answer b");
  // An empty text is skipped without a warning, so it does not add to the count below.
  EXPECT_FALSE(std::filesystem::exists(task_file("d", "result.md")));
  std::size_t warnings = 0;
  for (const auto& line : log.lines()) {
    // The comparison adds 1 for a matching line and 0 otherwise.
    warnings += line.find("acp result.md persist failed: ") != std::string::npos;
  }
  EXPECT_EQ(warnings, 2U);  // the bad key and the directory in the way
  EXPECT_TRUE(logged(log, "invalid task: \"bad/key\""));
}

// Without a root the mailbox calls do nothing and reads find nothing, while the roster half keeps
// working: the row stored at the end reaches the database.
TEST_F(RosterStoreTest, WithoutAMailboxRootNothingIsWrittenOrRead) {
  const RosterStore roster(std::nullopt, *db_);
  roster.record_status("t"_thread, "agent:a"_agent, AgentStatus::kRunning, "spawned");
  roster.write_result("t"_thread, "x");
  roster.write_task_card("t"_thread, acp::TaskCard{"T", {}, {}});
  EXPECT_FALSE(std::filesystem::exists(root_));
  EXPECT_FALSE(roster.read_result("t"_thread));
  roster.upsert(stored("a", std::nullopt, AgentStatus::kRunning, 1));
  EXPECT_EQ(rows(*db_, "SELECT id FROM running_agents"), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace tavolen::core::agents
