/*
 * Tests the transcript reader on its own and then the backfill that uses it. The reader test
 * writes small transcript files, plain and gzipped, and checks which damage costs one line and
 * which makes the file unreadable. The backfill tests fill a fresh database with session rows and
 * transcript files, run the backfill and compare both its report and the stored turns. They cover
 * a full run, a resumed one and one that fails in the database.
 */
#include "core/memory/episodic_backfill.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

#include "core/memory/transcript_messages.h"
#include "core/testing/db_fixture.h"
#include "testing/whole_file.h"

namespace tavolen::core::memory {
namespace {

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;
using Rows = std::vector<std::string>;

const std::string kMeta = R"({"kind":"meta","threadId":"th","source":"chat","createdAt":1})";

// The text goes into the JSON as it is, so it must not hold quotes or backslashes, which would
// need escaping.
std::string user(const std::string& text) {
  return R"({"kind":"item","type":"user_message","content":")" + text + "\"}";
}
std::string assistant(const std::string& text) {
  return R"({"kind":"item","type":"assistant_message","content":")" + text + "\"}";
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// therefore ends the helper, not the calling test.
void write_gzip(const std::filesystem::path& path, const std::string& text) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())),
            static_cast<int>(text.size()));
  // Closing writes out the data still buffered, so its result matters as much as that of the
  // write.
  ASSERT_EQ(gzclose(file), Z_OK);
}

TEST(TranscriptMessages, ReadsMessagesAndSkipsDamagedLines) {
  tavolen::testing::TempDir dir;
  const auto path = dir.path() / "th.jsonl";
  // The last line has no newline but is complete, so it counts. The message before the meta line
  // is kept as well, while the tool call and the reasoning yield no message.
  tavolen::testing::write_file(
      path, user("before meta") + "\r\n\n  \n" + kMeta + "\n" +
                R"({"kind":"item","type":"tool_call","tool_use_id":"t","name":"n","input":{}})" +
                "\n" + R"({"kind":"item","type":"reasoning","content":"hm","extra":1})" + "\n" +
                assistant("reply"));
  EXPECT_EQ(read_transcript_messages(path).value(),
            (std::vector<TranscriptMessage>{{"user", "before meta"}, {"assistant", "reply"}}));

  // A file that holds no transcript at all cannot be read.
  const struct {
    const char* name;
    std::string text;
  } unreadable[] = {
      {"empty", ""},
      {"blank lines only", "\n  \n"},
      {"byte-order mark", "\xEF\xBB\xBF" + kMeta},
  };
  for (const auto& c : unreadable) {
    tavolen::testing::write_file(path, c.text);
    EXPECT_FALSE(read_transcript_messages(path).has_value()) << c.name;
  }

  // A damaged line costs only itself: the messages around it are kept.
  const struct {
    // Each damaged line is put between two good messages, so the test would notice if reading
    // stopped there or if a neighbour were lost. In the "too deep" case, 127 arrays inside the
    // line's object make 128 levels.
    const char* name;
    std::string line;
  } damaged_lines[] = {
      {"unknown type", R"({"kind":"item","type":"note","content":"x"})"},
      {"unknown kind", R"({"kind":"other"})"},
      {"null is_error",
       R"({"kind":"item","type":"tool_result","tool_use_id":"t","content":"c","is_error":null})"},
      {"not UTF-8", user("\xff")},
      {"too deep", R"({"kind":"item","type":"model_request","body":)" + std::string(127, '[') +
                       std::string(127, ']') + "}"},
  };
  for (const auto& c : damaged_lines) {
    tavolen::testing::write_file(
        path, kMeta + "\n" + user("before") + "\n" + c.line + "\n" + user("after") + "\n");
    const auto read = read_transcript_messages(path);
    ASSERT_TRUE(read.has_value()) << c.name;
    EXPECT_EQ(*read, (std::vector<TranscriptMessage>{{"user", "before"}, {"user", "after"}}))
        << c.name;
  }
  // The last line breaks off inside a string, as after an interrupted write.
  tavolen::testing::write_file(
      path, kMeta + "\n" + user("before") + "\n" + R"({"kind":"item","type":"user_me)");
  EXPECT_EQ(read_transcript_messages(path).value(),
            (std::vector<TranscriptMessage>{{"user", "before"}}))
      << "a torn last line is set aside";

  // One array fewer than in the refused case makes 127 levels, the deepest nesting that is still
  // read.
  tavolen::testing::write_file(path, kMeta + "\n" +
                                         R"({"kind":"item","type":"model_request","body":)" +
                                         std::string(126, '[') + std::string(126, ']') + "}");
  EXPECT_TRUE(read_transcript_messages(path).has_value());

  const auto packed = dir.path() / "th.jsonl.gz";
  write_gzip(packed, kMeta + "\n" + user("zipped") + "\n");
  EXPECT_EQ(read_transcript_messages(packed).value(),
            (std::vector<TranscriptMessage>{{"user", "zipped"}}));
  // The ending is matched by exact case, so this file is not unpacked, and its compressed bytes
  // hold no readable transcript.
  const auto upper = dir.path() / "th.GZ";
  write_gzip(upper, kMeta + "\n");
  EXPECT_FALSE(read_transcript_messages(upper).has_value());  // read as plain text
}

class EpisodicBackfillTest : public FreshDbTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the store is built from the database it provides.
    FreshDbTest::SetUp();
    store_ =
        std::make_unique<SqliteMemoryStore>(*db_, embeddings::shared_embedder(), scratch_.path());
  }

  // A session whose transcript (when `lines` is given) lies at "<id>.jsonl".
  std::filesystem::path session(const std::string& id, int created,
                                std::optional<std::string> lines, const std::string& extra = "") {
    const auto path = scratch_.path() / (id + ".jsonl");
    if (lines) tavolen::testing::write_file(path, *lines);
    exec(*db_, "INSERT INTO session_index (thread_id, path, created_at, updated_at, source" +
                   std::string(extra.empty() ? "" : ", archived") + ") VALUES ('" + id + "', '" +
                   path.string() + "', " + std::to_string(created) + ", 0, 'chat'" +
                   (extra.empty() ? "" : ", " + extra) + ")");
    return path;
  }

  Rows turns() const {
    // Each row comes back as one string with "|" between the columns, in order of insertion. The
    // last column is 1 when no project is set.
    return rows(*db_,
                "SELECT conversation_id, turn_index, role, content, source, "
                "project_slug IS NULL FROM episodic_turns ORDER BY id");
  }

  std::unique_ptr<SqliteMemoryStore> store_;
};

TEST_F(EpisodicBackfillTest, CopiesMessagesOnceWithRecomputedIndexes) {
  // The padded "hello" is stored trimmed, and the blank reply takes no index, so "hi there" gets
  // 1.
  session("th_a", 1,
          kMeta + "\n" + user("  hello  ") + "\n" + assistant("   ") + "\n" +
              assistant("hi there") + "\n");
  session("th_live", 2, kMeta + "\n" + user("never read") + "\n");
  // One live turn is enough to make the backfill pass over the whole conversation.
  exec(*db_,
       "INSERT INTO episodic_turns (conversation_id, turn_index, role, content, created_at, "
       "source) VALUES ('th_live', 0, 'user', 'x', 0, 'live')");
  session("th_torn", 3, kMeta + "\n{\"kind\":\"it");
  session("th_missing", 4, std::nullopt);
  session("th_empty", 5, kMeta + "\n");
  session("th_gone", 6, kMeta + "\n" + user("archived") + "\n", "1");
  // Only the ".gz" twin is written, while the row below stores the plain path, so the fallback has
  // to find it.
  const auto zipped = scratch_.path() / "th_z.jsonl";
  write_gzip(scratch_.path() / "th_z.jsonl.gz", kMeta + "\n" + assistant("from gz") + "\n");
  exec(*db_,
       "INSERT INTO session_index (thread_id, path, created_at, updated_at, source) VALUES "
       "('th_z', '" +
           zipped.string() + "', 7, 0, 'chat')");

  const auto report = backfill_episodic(*db_, *store_);
  ASSERT_TRUE(report.has_value()) << report.error().to_string();
  // Turns come from th_a (two) and th_z (one). The live, torn, missing and empty sessions are
  // skipped, and the archived th_gone is not counted at all.
  EXPECT_EQ(*report, (BackfillReport{.threads = 2, .turns = 3, .skipped = 4}));
  const Rows expected = {"th_live|0|user|x|live|1", "th_a|0|user|hello|backfill|1",
                         "th_a|1|assistant|hi there|backfill|1",
                         "th_z|0|assistant|from gz|backfill|1"};
  EXPECT_EQ(turns(), expected);
  EXPECT_EQ(rows(*db_, "SELECT value FROM app_state WHERE key = 'episodic_backfill_v1'"),
            (Rows{"done"}));

  // A second run, even with the marker removed, adds nothing twice.
  EXPECT_EQ(backfill_episodic(*db_, *store_).value(), BackfillReport{});
  exec(*db_, "DELETE FROM app_state WHERE key = 'episodic_backfill_v1'");
  // Without the marker the sessions are walked again. th_a and th_z have nothing new this time and
  // join the four skipped ones, which makes 6.
  EXPECT_EQ(backfill_episodic(*db_, *store_).value(),
            (BackfillReport{.threads = 0, .turns = 0, .skipped = 6}));
  EXPECT_EQ(turns(), expected);
}

TEST_F(EpisodicBackfillTest, ResumesFromTheNextFreeIndex) {
  std::string lines = kMeta + "\n";
  for (int i = 0; i < 7; ++i) lines += user("turn " + std::to_string(i)) + "\n";
  session("th", 1, lines);
  // Stands for a run that stopped after five of seven turns. The source is "backfill" and not
  // "live", so the conversation may still be continued.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(store_
                    ->append_episodic(EpisodicTurn::make(protocol::ThreadId("th"), i, "user",
                                                         "turn " + std::to_string(i), "backfill"))
                    .has_value());
  }
  EXPECT_EQ(backfill_episodic(*db_, *store_).value(),
            (BackfillReport{.threads = 1, .turns = 2, .skipped = 0}));
  // The five prepared rows took ids 1 to 5 in the fresh database, so this selects just what the
  // backfill added.
  EXPECT_EQ(rows(*db_, "SELECT turn_index, content FROM episodic_turns WHERE id > 5"),
            (Rows{"5|turn 5", "6|turn 6"}));
}

TEST_F(EpisodicBackfillTest, AnyStoredMarkerStopsItAndErrorsLeaveItUnset) {
  session("th", 1, kMeta + "\n" + user("x") + "\n");
  // An empty value is still a stored value, so it counts as done.
  exec(*db_, "INSERT INTO app_state (key, value) VALUES ('episodic_backfill_v1', '')");
  EXPECT_EQ(backfill_episodic(*db_, *store_).value(), BackfillReport{});
  EXPECT_TRUE(turns().empty());

  exec(*db_, "DELETE FROM app_state");
  // The trigger makes the insert of a turn fail while reads keep working, so the error comes up in
  // the middle of the run.
  exec(*db_,
       "CREATE TRIGGER refuse BEFORE INSERT ON episodic_turns BEGIN "
       "SELECT RAISE(ABORT, 'refused'); END");
  const auto failed = backfill_episodic(*db_, *store_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), Error::Kind::Sqlite);
  // No marker was written, so the next call would try again.
  EXPECT_EQ(rows(*db_, "SELECT COUNT(*) FROM app_state"), (Rows{"0"}));
}

}  // namespace
}  // namespace tavolen::core::memory
