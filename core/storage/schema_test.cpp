/*
 * Tests the migration ladder by its result: a database opened for the first time must describe
 * itself, line by line, as kVersion15Schema does. describe_schema turns the live schema into text
 * and joined folds each list into one string, so the comparison covers order as well as content.
 * In the list, PK1 and PK2 give a column's place in the primary key. A table with a lone INTEGER
 * key has no primary key line, because SQLite uses such a key as the rowid and builds no index for
 * it. The second test checks the ladder's steps without opening a database.
 */
#include "core/storage/schema.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "core/storage/db.h"
#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"

namespace tavolen::core::storage {
namespace {

using tavolen::testing::TempDir;
using testing_support::describe_schema;
using testing_support::rows;
using testing_support::scalar;

// The complete schema at version 15, written out from the table definitions.
const std::vector<std::string> kVersion15Schema = {
    "table app_state",
    "app_state.key TEXT PK1",
    "app_state.value TEXT NOT NULL",
    "app_state primary key (key)",
    "table approval_queue",
    "approval_queue.id INTEGER PK1",
    "approval_queue.kind TEXT NOT NULL",
    "approval_queue.payload_json TEXT NOT NULL",
    "approval_queue.evidence_json TEXT",
    "approval_queue.created_at INTEGER NOT NULL",
    "approval_queue.status TEXT NOT NULL DEFAULT 'pending'",
    "approval_queue.decision TEXT",
    "approval_queue.decision_at INTEGER",
    "approval_queue index idx_approval_status (status, created_at DESC)",
    "table approval_rules",
    "approval_rules.kind TEXT NOT NULL PK1",
    "approval_rules.value TEXT NOT NULL PK2",
    "approval_rules.created_at INTEGER NOT NULL",
    "approval_rules primary key (kind, value)",
    "table approval_tombstones",
    "approval_tombstones.kind TEXT NOT NULL PK1",
    "approval_tombstones.fingerprint TEXT NOT NULL PK2",
    "approval_tombstones.created_at INTEGER NOT NULL",
    "approval_tombstones primary key (kind, fingerprint)",
    "table core_memory",
    "core_memory.id INTEGER PK1",
    "core_memory.slot TEXT NOT NULL",
    "core_memory.content TEXT NOT NULL",
    "core_memory.priority INTEGER NOT NULL DEFAULT 0",
    "core_memory.editable_by TEXT NOT NULL DEFAULT 'both'",
    "core_memory.created_at INTEGER NOT NULL",
    "core_memory.updated_at INTEGER NOT NULL",
    "core_memory.version INTEGER NOT NULL DEFAULT 1",
    "table episodic_turns",
    "episodic_turns.id INTEGER PK1",
    "episodic_turns.conversation_id TEXT NOT NULL",
    "episodic_turns.turn_index INTEGER NOT NULL",
    "episodic_turns.role TEXT NOT NULL",
    "episodic_turns.content TEXT NOT NULL",
    "episodic_turns.tool_calls TEXT",
    "episodic_turns.tokens INTEGER",
    "episodic_turns.project_slug TEXT",
    "episodic_turns.embedding BLOB",
    "episodic_turns.created_at INTEGER NOT NULL",
    "episodic_turns.source TEXT NOT NULL",
    "episodic_turns.provenance TEXT",
    "episodic_turns.confidence REAL",
    "episodic_turns.version INTEGER NOT NULL DEFAULT 1",
    "episodic_turns.processed_dream_at INTEGER",
    ("episodic_turns index idx_episodic_unprocessed (processed_dream_at) "
     "WHERE processed_dream_at IS NULL"),
    "episodic_turns index idx_episodic_project (project_slug)",
    "episodic_turns index idx_episodic_conv (conversation_id, turn_index)",
    "virtual episodic_turns_fts",
    "episodic_turns_fts USING fts5(content)",
    "virtual episodic_vec",
    "episodic_vec USING vec0(embedding float[384])",
    "table memories",
    "memories.id INTEGER PK1",
    "memories.kind TEXT NOT NULL",
    "memories.subject TEXT",
    "memories.predicate TEXT",
    "memories.object TEXT",
    "memories.text TEXT",
    "memories.embedding BLOB",
    "memories.evidence_turn_ids TEXT",
    "memories.decay_at INTEGER",
    "memories.project_slug TEXT",
    "memories.surfaced_path TEXT",
    "memories.created_at INTEGER NOT NULL",
    "memories.updated_at INTEGER NOT NULL",
    "memories.source TEXT NOT NULL",
    "memories.provenance TEXT",
    "memories.confidence REAL",
    "memories.version INTEGER NOT NULL DEFAULT 1",
    "memories.superseded_by INTEGER",
    "memories foreign key superseded_by -> memories(id) on delete NO ACTION",
    "memories index idx_memories_surfaced (surfaced_path)",
    "memories index idx_memories_project (project_slug)",
    "virtual memories_fts",
    "memories_fts USING fts5(text, subject, object)",
    "virtual memories_vec",
    "memories_vec USING vec0(embedding float[384])",
    "table projects",
    "projects.id INTEGER PK1",
    "projects.space_slug TEXT NOT NULL",
    "projects.slug TEXT NOT NULL",
    "projects.name TEXT NOT NULL",
    "projects.status TEXT NOT NULL DEFAULT 'active'",
    "projects.origin TEXT NOT NULL DEFAULT 'user_created'",
    "projects.created_at INTEGER NOT NULL",
    "projects.last_active_at INTEGER",
    "projects foreign key space_slug -> spaces(slug) on delete CASCADE",
    "projects index idx_projects_space (space_slug)",
    "projects unique (space_slug, slug)",
    "table resource_ownership",
    "resource_ownership.resource_id TEXT PK1",
    "resource_ownership.kind TEXT NOT NULL",
    "resource_ownership.owner_id TEXT NOT NULL",
    "resource_ownership.created_by TEXT NOT NULL",
    "resource_ownership.group_id TEXT NOT NULL",
    "resource_ownership primary key (resource_id)",
    "table routing_decisions",
    "routing_decisions.turn_id TEXT PK1",
    "routing_decisions.ts INTEGER NOT NULL",
    "routing_decisions.kind TEXT NOT NULL",
    "routing_decisions.thread_id TEXT NOT NULL",
    "routing_decisions.gap_ms INTEGER",
    "routing_decisions.corrected INTEGER NOT NULL DEFAULT 0",
    "routing_decisions primary key (turn_id)",
    "table running_agents",
    "running_agents.id TEXT PK1",
    "running_agents.parent_id TEXT",
    "running_agents.visibility TEXT NOT NULL",
    "running_agents.status TEXT NOT NULL",
    "running_agents.label TEXT NOT NULL",
    "running_agents.thread_id TEXT NOT NULL",
    "running_agents.created_at INTEGER NOT NULL",
    "running_agents.token_cap INTEGER",
    "running_agents.flavor TEXT",
    "running_agents primary key (id)",
    "table session_index",
    "session_index.thread_id TEXT PK1",
    "session_index.path TEXT NOT NULL",
    "session_index.created_at INTEGER NOT NULL",
    "session_index.updated_at INTEGER NOT NULL",
    "session_index.title TEXT",
    "session_index.source TEXT NOT NULL",
    "session_index.fork_of TEXT",
    "session_index.archived INTEGER NOT NULL DEFAULT 0",
    "session_index index idx_session_updated (updated_at DESC)",
    "session_index primary key (thread_id)",
    "table skills",
    "skills.slug TEXT PK1",
    "skills.version TEXT NOT NULL",
    "skills.enabled INTEGER NOT NULL DEFAULT 1",
    "skills.usage_count INTEGER NOT NULL DEFAULT 0",
    "skills.last_used INTEGER",
    "skills.confidence REAL",
    "skills.provenance TEXT",
    "skills.tier TEXT",
    "skills primary key (slug)",
    "table spaces",
    "spaces.slug TEXT PK1",
    "spaces.status TEXT NOT NULL DEFAULT 'active'",
    "spaces.created_at INTEGER NOT NULL",
    "spaces.last_active_at INTEGER",
    "spaces.path TEXT",
    "spaces.origin TEXT NOT NULL DEFAULT 'vault_managed'",
    "spaces primary key (slug)",
    "internal sqlite_sequence",
    "table stream_entries",
    "stream_entries.seq INTEGER PK1",
    "stream_entries.ts INTEGER NOT NULL",
    "stream_entries.kind TEXT NOT NULL",
    "stream_entries.thread_id TEXT NOT NULL",
    "stream_entries.turn_index INTEGER",
    "stream_entries.topic_id INTEGER",
    "stream_entries.agent_id TEXT",
    ("stream_entries index idx_stream_turn unique (thread_id, turn_index) "
     "WHERE turn_index IS NOT NULL"),
    "stream_entries index idx_stream_thread (thread_id)",
    "table tool_cache",
    "tool_cache.key TEXT PK1",
    "tool_cache.tool TEXT NOT NULL",
    "tool_cache.payload TEXT NOT NULL",
    "tool_cache.created_at INTEGER NOT NULL",
    "tool_cache.ttl_secs INTEGER NOT NULL",
    "tool_cache primary key (key)",
    "table topic_facts",
    "topic_facts.id INTEGER PK1",
    "topic_facts.topic_id INTEGER NOT NULL",
    "topic_facts.kind TEXT NOT NULL",
    "topic_facts.text TEXT NOT NULL",
    "topic_facts.evidence_seq INTEGER NOT NULL",
    "topic_facts.valid_at INTEGER",
    "topic_facts.superseded_by INTEGER",
    "topic_facts.user_edited INTEGER NOT NULL DEFAULT 0",
    "topic_facts foreign key topic_id -> topics(id) on delete NO ACTION",
    "topic_facts index idx_topic_facts_topic (topic_id)",
    "table topic_segments",
    "topic_segments.topic_id INTEGER NOT NULL PK1",
    "topic_segments.thread_id TEXT NOT NULL PK2",
    "topic_segments.live INTEGER NOT NULL DEFAULT 1",
    "topic_segments foreign key topic_id -> topics(id) on delete NO ACTION",
    "topic_segments index idx_topic_segments_thread (thread_id)",
    "topic_segments primary key (topic_id, thread_id)",
    "table topic_versions",
    "topic_versions.topic_id INTEGER NOT NULL PK1",
    "topic_versions.ver INTEGER NOT NULL PK2",
    "topic_versions.summary TEXT NOT NULL",
    "topic_versions.ts INTEGER NOT NULL",
    "topic_versions primary key (topic_id, ver)",
    "table topics",
    "topics.id INTEGER PK1",
    "topics.title TEXT NOT NULL",
    "topics.status TEXT NOT NULL DEFAULT 'active'",
    "topics.space_slug TEXT",
    "topics.summary TEXT",
    "topics.summary_ver INTEGER NOT NULL DEFAULT 0",
    "topics.summary_ts INTEGER",
    "topics.dirty INTEGER NOT NULL DEFAULT 0",
    "topics.importance REAL",
    "topics.recall_strength REAL",
    "topics.centroid BLOB",
    "table ui_layout",
    "ui_layout.version INTEGER PK1",
    "ui_layout.content_json TEXT NOT NULL",
    "ui_layout.created_at INTEGER NOT NULL",
    "table widget_data",
    "widget_data.name TEXT NOT NULL",
    "widget_data.ts INTEGER NOT NULL",
    "widget_data.payload_json TEXT NOT NULL",
    "widget_data index idx_widget_data (name, ts DESC)",
    "table workflows",
    "workflows.slug TEXT PK1",
    "workflows.version TEXT NOT NULL",
    "workflows.enabled INTEGER NOT NULL DEFAULT 1",
    "workflows.trigger_kind TEXT NOT NULL",
    "workflows.last_run_at INTEGER",
    "workflows.next_run_at INTEGER",
    "workflows.confidence REAL",
    "workflows.provenance TEXT",
    "workflows primary key (slug)",
    "trigger episodic_ad on episodic_turns",
    "trigger episodic_ai on episodic_turns",
    "trigger memories_ad on memories",
    "trigger memories_ai on memories",
    "trigger memories_au on memories",
};

// Keeps the lines in their given order, so two lists with the same lines in a different order give
// different texts and the schema test fails. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  // The newline keeps the borders between lines: without it, one line "ab" and the two lines "a"
  // and "b" would give the same text.
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The test never calls migrate itself, so the schema, the version and the connection settings it
// finds must all come from Db::open. A new SQLite file starts at version 0, so all 15 steps have
// to be applied. scratch is declared before db and so outlives it: the database handle goes away
// before the temporary directory does.
TEST(Schema, ANewFileGetsTheWholeCurrentSchemaInWalMode) {
  TempDir scratch;
  // Neither nested nor dir exists yet in the new temporary directory. SQLite creates a missing
  // database file but not the directories above it, so two levels have to be made before the file
  // can be opened.
  const auto path = scratch.path() / "nested" / "dir" / "tavolen.db";
  auto db = Db::open(path);
  // This is an assertion and not an expectation because the checks below dereference db, which is
  // undefined when it holds an error.
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_TRUE(std::filesystem::exists(path)) << "missing parent directories are created";

  const auto schema = db->with_connection(describe_schema);
  // Compared as text so that a failure shows the lines that differ.
  EXPECT_EQ(joined(schema), joined(kVersion15Schema));
  // The number is written out, not taken from kSchemaVersion, so that it stays tied to the list.
  // Raising the constant to 16 along with a new step makes a new file report 16 and fails here
  // until the list and this number are updated together.
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 15);
  EXPECT_EQ(rows(*db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // SQLite's default build leaves foreign key enforcement off. The foreign keys would then still
  // be listed in the schema but would do nothing: deleting a space, for example, would not cascade
  // to its projects.
  EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
  // The value is in milliseconds, so a connection that meets a lock can keep trying for up to five
  // seconds.
  EXPECT_EQ(scalar(*db, "PRAGMA busy_timeout"), 5000) << "lock conflicts wait before failing";
}

// A step's place in the span decides its version number, so the number of steps and kSchemaVersion
// have to move together. A sixteenth step with the constant still at 15, or the reverse, fails the
// first check.
TEST(Schema, TheLadderHasOneNamedStepPerVersion) {
  EXPECT_EQ(migration_steps().size(), static_cast<std::size_t>(kSchemaVersion));
  // The set compares names by their characters, not by address, so two separate literals with the
  // same text count as one name.
  std::set<std::string_view> names;
  for (const MigrationStep& step : migration_steps()) {
    EXPECT_FALSE(step.name.empty());
    EXPECT_FALSE(step.sql.empty()) << step.name;
    // insert reports in second whether the name was new, so a repeated name fails at its second
    // use.
    EXPECT_TRUE(names.insert(step.name).second) << "named twice: " << step.name;
  }
  // Index 13 is step 14, which takes a file from version 13 to version 14. A file records only its
  // version number, not which steps it ran, so steps must keep their places. If a step were
  // inserted ahead of this one, a file already at version 14 would miss the new step and run this
  // one again as step 15.
  EXPECT_EQ(migration_steps()[13].name, "routing decisions");
}

}  // namespace
}  // namespace tavolen::core::storage
