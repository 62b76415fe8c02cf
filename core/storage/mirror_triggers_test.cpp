// The triggers that keep the full-text and vector mirrors in step with the
// episodic and memory tables, and the keys that tie the other tables together.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "core/storage/db.h"
#include "core/storage/statement.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::storage {
namespace {

using testing_support::exec;
using testing_support::rows;
using testing_support::scalar;

// Returns an SQL blob literal for 384 floats that are all zero but for a 1.0 at hot_index, which
// must lie in 0 to 383. Two different indexes give vectors a distance of about 1.414 apart, and
// the same index gives distance 0. The literal holds 1536 bytes as 3072 hex digits.
std::string vector_blob_hex(int hot_index) {
  std::vector<float> values(384, 0.0f);
  values[static_cast<std::size_t>(hot_index)] = 1.0f;
  std::string bytes(values.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  static const char* digits = "0123456789abcdef";
  std::string hex = "x'";
  // The unsigned type keeps the shift in range: byte 0x80 gives digits[8] and digits[0], where a
  // signed char could be negative and index before the table.
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex + "'";
}

// The helpers write to the base tables alone, so whatever a test finds in a mirror was put there
// by a trigger.
class MirrorTriggers : public testing_support::FreshDbTest {
 protected:
  // The id doubles as turn_index. The content is pasted between quotes as it is, so it must not
  // contain an apostrophe. Without a hot_index the embedding is NULL.
  void insert_turn(int id, const std::string& content, std::optional<int> hot_index) {
    exec(*db_,
         "INSERT INTO episodic_turns (id, conversation_id, turn_index, role, content, "
         "embedding, created_at, source) VALUES (" +
             std::to_string(id) + ", 'c', " + std::to_string(id) + ", 'user', '" + content + "', " +
             (hot_index ? vector_blob_hex(*hot_index) : "NULL") + ", 1, 'chat')");
  }

  // Here subject, object and text are SQL expressions: the caller passes "'alice'" with its
  // quotes, or "NULL" for an absent part.
  void insert_memory(int id, const std::string& subject, const std::string& object,
                     const std::string& text, std::optional<int> hot_index) {
    exec(*db_,
         "INSERT INTO memories (id, kind, subject, object, text, embedding, created_at, "
         "updated_at, source) VALUES (" +
             std::to_string(id) + ", 'fact', " + subject + ", " + object + ", " + text + ", " +
             (hot_index ? vector_blob_hex(*hot_index) : "NULL") + ", 1, 1, 'chat')");
  }

  std::vector<std::string> ids(const std::string& table) {
    return rows(*db_, "SELECT rowid FROM " + table + " ORDER BY rowid");
  }
};

TEST_F(MirrorTriggers, AnEpisodicTurnIsMirroredUnderItsOwnIdAndOnlyWithAnEmbeddingAsAVector) {
  // Ids 7 and 9 rather than 1 and 2, so that a mirror numbering its own rows from 1 would be
  // caught.
  insert_turn(7, "plain words", std::nullopt);
  insert_turn(9, "vector words", 3);

  EXPECT_EQ(ids("episodic_turns_fts"), (std::vector<std::string>{"7", "9"}));
  EXPECT_EQ(ids("episodic_vec"), std::vector<std::string>{"9"});
  EXPECT_EQ(rows(*db_,
                 "SELECT rowid FROM episodic_turns_fts WHERE episodic_turns_fts "
                 "MATCH 'plain'"),
            std::vector<std::string>{"7"});
  EXPECT_EQ(rows(*db_, "SELECT rowid FROM episodic_vec WHERE embedding MATCH " +
                           vector_blob_hex(3) + " AND k = 1"),
            std::vector<std::string>{"9"});
}

// Only inserts and deletes on episodic_turns have triggers, so neither the new content nor the new
// vector reaches a mirror.
TEST_F(MirrorTriggers, UpdatingAnEpisodicTurnLeavesItsMirrorsAsTheyWere) {
  insert_turn(1, "original text", std::nullopt);
  exec(*db_,
       "UPDATE episodic_turns SET content = 'changed', processed_dream_at = 5, "
       "embedding = " +
           vector_blob_hex(1) + " WHERE id = 1");
  EXPECT_EQ(rows(*db_, "SELECT content FROM episodic_turns_fts"),
            std::vector<std::string>{"original text"});
  EXPECT_TRUE(ids("episodic_vec").empty());
}

TEST_F(MirrorTriggers, DeletingRemovesBothMirrorRowsWithOrWithoutAVector) {
  insert_turn(1, "one", std::nullopt);
  insert_turn(2, "two", 2);
  insert_memory(3, "'s'", "'o'", "NULL", std::nullopt);
  insert_memory(4, "'s'", "'o'", "'t'", 4);

  // Turn 1 and memory 3 have no vector row; the trigger's delete then matches nothing, which is no
  // error.
  exec(*db_, "DELETE FROM episodic_turns; DELETE FROM memories;");
  for (const char* table : {"episodic_turns_fts", "episodic_vec", "memories_fts", "memories_vec"}) {
    EXPECT_TRUE(ids(table).empty()) << table;
  }
}

TEST_F(MirrorTriggers, AMemoryIsIndexedWithEmptyTextsForItsAbsentParts) {
  insert_memory(5, "'alice'", "NULL", "NULL", std::nullopt);
  // The columns are joined with bars: id 5, empty text, subject alice, empty object.
  EXPECT_EQ(rows(*db_, "SELECT rowid, text, subject, object FROM memories_fts"),
            std::vector<std::string>{"5||alice|"});
  EXPECT_TRUE(ids("memories_vec").empty());
}

TEST_F(MirrorTriggers, UpdatingAMemoryRewritesBothMirrors) {
  insert_memory(5, "'alice'", "'tea'", "'likes tea'", 1);

  exec(*db_, "UPDATE memories SET text = 'likes coffee', object = NULL, embedding = " +
                 vector_blob_hex(2) + " WHERE id = 5");
  EXPECT_EQ(rows(*db_, "SELECT rowid, text, subject, object FROM memories_fts"),
            std::vector<std::string>{"5|likes coffee|alice|"});
  // With one row in the table, k = 1 would find row 5 even if it still held the old vector. The
  // distance bound rules that out, since the vectors for 1 and 2 lie about 1.414 apart.
  EXPECT_EQ(rows(*db_, "SELECT rowid FROM memories_vec WHERE embedding MATCH " +
                           vector_blob_hex(2) + " AND k = 1 AND distance < 0.001"),
            std::vector<std::string>{"5"});

  // Any column counts as an update; dropping the embedding drops the vector row.
  exec(*db_, "UPDATE memories SET embedding = NULL, version = 2 WHERE id = 5");
  EXPECT_EQ(ids("memories_fts"), std::vector<std::string>{"5"});
  EXPECT_TRUE(ids("memories_vec").empty());
}

TEST_F(MirrorTriggers, ForeignKeysHoldSpacesProjectsAndTopicsTogether) {
  exec(*db_,
       "INSERT INTO spaces (slug, created_at) VALUES ('home', 1);"
       "INSERT INTO projects (space_slug, slug, name, created_at) VALUES ('home', 'a', 'A', 1),"
       " ('home', 'b', 'B', 1);");
  // The delete reaches projects a and b through ON DELETE CASCADE, which SQLite obeys only while
  // foreign keys are enforced on the connection.
  exec(*db_, "DELETE FROM spaces WHERE slug = 'home'");
  EXPECT_EQ(scalar(*db_, "SELECT count(*) FROM projects"), 0);

  const std::vector<std::string> orphans = {
      "INSERT INTO topic_segments (topic_id, thread_id) VALUES (99, 't')",
      "INSERT INTO topic_facts (topic_id, kind, text, evidence_seq) VALUES (99, 'name', 'x', 1)",
      "INSERT INTO projects (space_slug, slug, name, created_at) VALUES ('nowhere', 'a', 'A', 1)",
  };
  for (const auto& sql : orphans) {
    auto failed =
        db_->with_connection([&](sqlite3* connection) { return run_statement(connection, sql); });
    ASSERT_FALSE(failed.has_value()) << sql;
    // The extended code tells a foreign key failure from other broken constraints, such as NOT
    // NULL or UNIQUE, which share the same primary code.
    EXPECT_EQ(failed.error().sqlite_error()->extended_code, SQLITE_CONSTRAINT_FOREIGNKEY) << sql;
  }
}

TEST_F(MirrorTriggers, StreamEntriesAreUniquePerTurnAndNeverReuseASequenceNumber) {
  // These rows take seq 1 to 4. The two notices in thread t do not clash because the unique index
  // skips rows without a turn_index, and turn 0 may occur once in each thread.
  exec(*db_,
       "INSERT INTO stream_entries (ts, kind, thread_id, turn_index) VALUES"
       " (1, 'notice', 't', NULL), (2, 'notice', 't', NULL), (3, 'turn', 't', 0),"
       " (4, 'turn', 'u', 0)");
  auto repeated = db_->with_connection([](sqlite3* connection) {
    return run_statement(connection,
                         "INSERT INTO stream_entries (ts, kind, thread_id, turn_index) "
                         "VALUES (5, 'turn', 't', 0)");
  });
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().sqlite_error()->code, SQLITE_CONSTRAINT);

  // Removing the highest number is the telling case: a plain integer key would hand out 4 again,
  // while AUTOINCREMENT goes on to 5. The refused insert above has used up no number either.
  exec(*db_, "DELETE FROM stream_entries WHERE seq = 4");
  exec(*db_, "INSERT INTO stream_entries (ts, kind, thread_id) VALUES (6, 'notice', 't')");
  EXPECT_EQ(scalar(*db_, "SELECT max(seq) FROM stream_entries"), 5);
}

}  // namespace
}  // namespace tavolen::core::storage
