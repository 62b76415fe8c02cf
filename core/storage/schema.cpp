/*
 * Brings a database to the current schema by running, in order, the SQL steps it has not had yet.
 * The file's user_version counts the steps done, and a step's place in kSteps is the version it
 * starts from. migrate takes the write lock, reads the version again, runs the remaining steps,
 * stamps the new version and commits, all in one transaction, so a failure leaves tables and
 * version as they were. Later steps alter tables made by earlier ones. A file past a step never
 * runs it again, so a schema change belongs in a new step at the end.
 */
#include "core/storage/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/storage/sqlite_failure.h"
#include "core/storage/statement.h"

namespace tavolen::core::storage {

namespace {

// fork_of carries no foreign key, so a row may name a thread that is not in the table.
constexpr std::string_view kStep1 = R"sql(
CREATE TABLE session_index (
  thread_id  TEXT PRIMARY KEY,
  path       TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  title      TEXT,
  source     TEXT NOT NULL,
  fork_of    TEXT,
  archived   INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_session_updated ON session_index(updated_at DESC);
)sql";

// The key is the pair: the same value may stand under two kinds, but only once under each.
constexpr std::string_view kStep2 = R"sql(
CREATE TABLE approval_rules (
  kind       TEXT NOT NULL,
  value      TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (kind, value)
);
)sql";

// Nothing in the table drops an expired row; a reader has to judge its age from created_at and
// ttl_secs.
constexpr std::string_view kStep3 = R"sql(
CREATE TABLE tool_cache (
  key        TEXT PRIMARY KEY,
  tool       TEXT NOT NULL,
  payload    TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  ttl_secs   INTEGER NOT NULL
);
)sql";

// Each mirror row has the id of its base row as rowid, and the triggers keep them paired. The
// connection needs FTS5 and sqlite-vec both here and for later writes to the base tables, since a
// trigger that fails makes the write fail too. An embedding must be 384 float32 values, 1536
// bytes, or NULL for no vector row. A memory update deletes and reinserts its mirror rows;
// episodic turns have no update trigger, so edits to them are not mirrored. While foreign keys are
// enforced, a memory that another names in superseded_by cannot be deleted alone.
constexpr std::string_view kStep4 = R"sql(
-- Episodic: one row per conversation turn (append-only in practice).
CREATE TABLE episodic_turns (
  id              INTEGER PRIMARY KEY,
  conversation_id TEXT NOT NULL,
  turn_index      INTEGER NOT NULL,
  role            TEXT NOT NULL,
  content         TEXT NOT NULL,
  tool_calls      TEXT,
  tokens          INTEGER,
  project_slug    TEXT,
  embedding       BLOB,
  created_at      INTEGER NOT NULL,
  source          TEXT NOT NULL,
  provenance      TEXT,
  confidence      REAL,
  version         INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_episodic_conv ON episodic_turns(conversation_id, turn_index);
CREATE INDEX idx_episodic_project ON episodic_turns(project_slug);

-- Semantic: triples or free-text facts, optionally surfaced to markdown.
CREATE TABLE memories (
  id                INTEGER PRIMARY KEY,
  kind              TEXT NOT NULL,
  subject           TEXT,
  predicate         TEXT,
  object            TEXT,
  text              TEXT,
  embedding         BLOB,
  evidence_turn_ids TEXT,
  decay_at          INTEGER,
  project_slug      TEXT,
  surfaced_path     TEXT,
  created_at        INTEGER NOT NULL,
  updated_at        INTEGER NOT NULL,
  source            TEXT NOT NULL,
  provenance        TEXT,
  confidence        REAL,
  version           INTEGER NOT NULL DEFAULT 1,
  superseded_by     INTEGER REFERENCES memories(id)
);
CREATE INDEX idx_memories_project ON memories(project_slug);
CREATE INDEX idx_memories_surfaced ON memories(surfaced_path);

-- Core: the four profile.md slots, mirrored for prompt assembly.
CREATE TABLE core_memory (
  id          INTEGER PRIMARY KEY,
  slot        TEXT NOT NULL,
  content     TEXT NOT NULL,
  priority    INTEGER NOT NULL DEFAULT 0,
  editable_by TEXT NOT NULL DEFAULT 'both',
  created_at  INTEGER NOT NULL,
  updated_at  INTEGER NOT NULL,
  version     INTEGER NOT NULL DEFAULT 1
);

-- Procedural registries (vault-first; these rows are the index).
CREATE TABLE skills (
  slug        TEXT PRIMARY KEY,
  version     TEXT NOT NULL,
  enabled     INTEGER NOT NULL DEFAULT 1,
  usage_count INTEGER NOT NULL DEFAULT 0,
  last_used   INTEGER,
  confidence  REAL,
  provenance  TEXT,
  tier        TEXT
);
CREATE TABLE workflows (
  slug         TEXT PRIMARY KEY,
  version      TEXT NOT NULL,
  enabled      INTEGER NOT NULL DEFAULT 1,
  trigger_kind TEXT NOT NULL,
  last_run_at  INTEGER,
  next_run_at  INTEGER,
  confidence   REAL,
  provenance   TEXT
);
CREATE TABLE projects (
  slug           TEXT PRIMARY KEY,
  status         TEXT NOT NULL DEFAULT 'active',
  created_at     INTEGER NOT NULL,
  last_active_at INTEGER
);

-- Self-evolving interface layout, one row per version.
CREATE TABLE ui_layout (
  version      INTEGER PRIMARY KEY,
  content_json TEXT NOT NULL,
  created_at   INTEGER NOT NULL
);

-- Lexical mirrors (standalone FTS5; triggers sync by rowid).
CREATE VIRTUAL TABLE episodic_turns_fts USING fts5(content);
CREATE VIRTUAL TABLE memories_fts USING fts5(text, subject, object);

-- Vector mirrors (sqlite-vec; 384-dim float32).
CREATE VIRTUAL TABLE episodic_vec USING vec0(embedding float[384]);
CREATE VIRTUAL TABLE memories_vec USING vec0(embedding float[384]);

-- Episodic sync.
CREATE TRIGGER episodic_ai AFTER INSERT ON episodic_turns BEGIN
  INSERT INTO episodic_turns_fts(rowid, content) VALUES (new.id, new.content);
  INSERT INTO episodic_vec(rowid, embedding)
    SELECT new.id, new.embedding WHERE new.embedding IS NOT NULL;
END;
CREATE TRIGGER episodic_ad AFTER DELETE ON episodic_turns BEGIN
  DELETE FROM episodic_turns_fts WHERE rowid = old.id;
  DELETE FROM episodic_vec WHERE rowid = old.id;
END;

-- Memories sync.
CREATE TRIGGER memories_ai AFTER INSERT ON memories BEGIN
  INSERT INTO memories_fts(rowid, text, subject, object)
    VALUES (new.id, coalesce(new.text,''), coalesce(new.subject,''), coalesce(new.object,''));
  INSERT INTO memories_vec(rowid, embedding)
    SELECT new.id, new.embedding WHERE new.embedding IS NOT NULL;
END;
CREATE TRIGGER memories_ad AFTER DELETE ON memories BEGIN
  DELETE FROM memories_fts WHERE rowid = old.id;
  DELETE FROM memories_vec WHERE rowid = old.id;
END;
CREATE TRIGGER memories_au AFTER UPDATE ON memories BEGIN
  DELETE FROM memories_fts WHERE rowid = old.id;
  INSERT INTO memories_fts(rowid, text, subject, object)
    VALUES (new.id, coalesce(new.text,''), coalesce(new.subject,''), coalesce(new.object,''));
  DELETE FROM memories_vec WHERE rowid = old.id;
  INSERT INTO memories_vec(rowid, embedding)
    SELECT new.id, new.embedding WHERE new.embedding IS NOT NULL;
END;
)sql";

// The index leads with status, so one status can be listed newest first without a sort. Tombstones
// are keyed by kind and fingerprint and have no foreign key to the queue.
constexpr std::string_view kStep5 = R"sql(
CREATE TABLE approval_queue (
  id            INTEGER PRIMARY KEY,
  kind          TEXT NOT NULL,
  payload_json  TEXT NOT NULL,
  evidence_json TEXT,
  created_at    INTEGER NOT NULL,
  status        TEXT NOT NULL DEFAULT 'pending',
  decision      TEXT,
  decision_at   INTEGER
);
CREATE INDEX idx_approval_status ON approval_queue(status, created_at DESC);
CREATE TABLE approval_tombstones (
  kind        TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  created_at  INTEGER NOT NULL,
  PRIMARY KEY (kind, fingerprint)
);
)sql";

// value cannot be NULL, so a setting that is unset is a missing row. Step 12 renames one key in
// this table.
constexpr std::string_view kStep6 = R"sql(
CREATE TABLE app_state (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// There is no unique key, so one name can have several rows with the same ts.
constexpr std::string_view kStep7 = R"sql(
CREATE TABLE widget_data (
  name         TEXT NOT NULL,
  ts           INTEGER NOT NULL,
  payload_json TEXT NOT NULL
);
CREATE INDEX idx_widget_data ON widget_data(name, ts DESC);
)sql";

// The column has no default, so turns already stored get NULL and enter the partial index as
// unprocessed. A turn leaves the index once its mark is set.
constexpr std::string_view kStep8 = R"sql(
ALTER TABLE episodic_turns ADD COLUMN processed_dream_at INTEGER;
CREATE INDEX idx_episodic_unprocessed ON episodic_turns(processed_dream_at)
  WHERE processed_dream_at IS NULL;
)sql";

// SQLite adds a NOT NULL column only with a non-null default, which existing rows then take. Step
// 12 renames this table, so both columns end up in spaces.
constexpr std::string_view kStep9 = R"sql(
ALTER TABLE projects ADD COLUMN path TEXT;
ALTER TABLE projects ADD COLUMN origin TEXT NOT NULL DEFAULT 'vault_managed';
)sql";

// parent_id is no foreign key, so a child's row can outlast its parent's.
constexpr std::string_view kStep10 = R"sql(
CREATE TABLE running_agents (
  id         TEXT PRIMARY KEY,      -- AgentId
  parent_id  TEXT,                  -- tree parent (NULL for roots)
  visibility TEXT NOT NULL,         -- visible | hidden
  status     TEXT NOT NULL,         -- last-known AgentStatus (wire form)
  label      TEXT NOT NULL,
  thread_id  TEXT NOT NULL,         -- the agent's transcript thread
  created_at INTEGER NOT NULL,
  token_cap  INTEGER,
  flavor     TEXT
);
)sql";

// The primary key on resource_id allows one owner at a time. A change of owner is an update of
// owner_id, which leaves created_by as it was.
constexpr std::string_view kStep11 = R"sql(
CREATE TABLE resource_ownership (
  resource_id TEXT PRIMARY KEY,     -- ResourceId (namespaced)
  kind        TEXT NOT NULL,        -- browser | terminal | file
  owner_id    TEXT NOT NULL,        -- current single writer (AgentId)
  created_by  TEXT NOT NULL,        -- AgentId that created it
  group_id    TEXT NOT NULL         -- acting actor id, "/", resource kind
);
)sql";

// The rename has to come first, because the name projects is taken until then. The old rows live
// on as spaces, and the new projects table starts empty. Slugs are unique within a space only:
// home/a and work/a can both exist. The project_slug columns of episodic_turns and memories are
// left alone.
constexpr std::string_view kStep12 = R"sql(
ALTER TABLE projects RENAME TO spaces;
CREATE TABLE projects (
  id             INTEGER PRIMARY KEY,
  space_slug     TEXT NOT NULL REFERENCES spaces(slug) ON DELETE CASCADE,
  slug           TEXT NOT NULL,
  name           TEXT NOT NULL,
  status         TEXT NOT NULL DEFAULT 'active',
  origin         TEXT NOT NULL DEFAULT 'user_created',
  created_at     INTEGER NOT NULL,
  last_active_at INTEGER,
  UNIQUE (space_slug, slug)
);
CREATE INDEX idx_projects_space ON projects(space_slug);
UPDATE app_state SET key='active_space' WHERE key='active_project';
)sql";

// AUTOINCREMENT keeps a deleted seq from being given out again; topic_facts.evidence_seq stores
// these numbers without a foreign key, and a reused one would point at the wrong entry. The
// partial unique index allows one entry per thread and turn, and any number without a turn.
constexpr std::string_view kStep13 = R"sql(
CREATE TABLE stream_entries (
  seq        INTEGER PRIMARY KEY AUTOINCREMENT,
  ts         INTEGER NOT NULL,
  kind       TEXT NOT NULL,
  thread_id  TEXT NOT NULL,
  turn_index INTEGER,
  topic_id   INTEGER,
  agent_id   TEXT
);
CREATE INDEX idx_stream_thread ON stream_entries(thread_id);
CREATE UNIQUE INDEX idx_stream_turn ON stream_entries(thread_id, turn_index)
  WHERE turn_index IS NOT NULL;
)sql";

// The primary key on turn_id is the conflict target that lets RoutingLog::insert keep the first
// decision.
constexpr std::string_view kStep14 = R"sql(
CREATE TABLE routing_decisions (
  turn_id   TEXT PRIMARY KEY,
  ts        INTEGER NOT NULL,
  kind      TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  gap_ms    INTEGER,
  corrected INTEGER NOT NULL DEFAULT 0
);
)sql";

// Segments and facts refer to topics without a delete action, so with foreign keys enforced they
// must go before their topic can. topic_versions has no such key, and its rows stay behind.
// Nothing limits a thread to one live segment.
constexpr std::string_view kStep15 = R"sql(
CREATE TABLE topics (
  id              INTEGER PRIMARY KEY,
  title           TEXT NOT NULL,
  status          TEXT NOT NULL DEFAULT 'active',  -- active | dormant
  space_slug      TEXT,
  summary         TEXT,
  summary_ver     INTEGER NOT NULL DEFAULT 0,
  summary_ts      INTEGER,
  dirty           INTEGER NOT NULL DEFAULT 0,
  importance      REAL,
  recall_strength REAL,
  centroid        BLOB
);
CREATE TABLE topic_segments (
  topic_id  INTEGER NOT NULL REFERENCES topics(id),
  thread_id TEXT NOT NULL,
  live      INTEGER NOT NULL DEFAULT 1,                -- 1 = new turns chain here
  PRIMARY KEY (topic_id, thread_id)
);
CREATE INDEX idx_topic_segments_thread ON topic_segments(thread_id);
CREATE TABLE topic_facts (
  id           INTEGER PRIMARY KEY,
  topic_id     INTEGER NOT NULL REFERENCES topics(id),
  kind         TEXT NOT NULL,       -- decision | number | date | name | preference
  text         TEXT NOT NULL,
  evidence_seq INTEGER NOT NULL,    -- stream_entries.seq of the source turn
  valid_at     INTEGER,
  superseded_by INTEGER,            -- newer fact that replaces it (kept, not deleted)
  user_edited  INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_topic_facts_topic ON topic_facts(topic_id);
CREATE TABLE topic_versions (
  topic_id INTEGER NOT NULL,
  ver      INTEGER NOT NULL,
  summary  TEXT NOT NULL,
  ts       INTEGER NOT NULL,
  PRIMARY KEY (topic_id, ver)
);
)sql";

// The index is the version a step starts from: a file at version 12 goes on with kSteps[12], the
// stream entries. Reordering or removing entries would make stored versions mean something else.
// Raise kSchemaVersion together with adding an entry: one too many does not compile, but one too
// few does, and leaves a blank step at the end.
constexpr std::array<MigrationStep, kSchemaVersion> kSteps = {{
    {"session index", kStep1},
    {"approval rules", kStep2},
    {"tool cache", kStep3},
    {"memory, skills, workflows and projects", kStep4},
    {"approval queue", kStep5},
    {"app state", kStep6},
    {"widget data", kStep7},
    {"dream processing marks", kStep8},
    {"project paths and origins", kStep9},
    {"running agents", kStep10},
    {"resource ownership", kStep11},
    {"spaces apart from projects", kStep12},
    {"stream entries", kStep13},
    {"routing decisions", kStep14},
    {"topics", kStep15},
}};

// Opens no transaction itself; migrate holds one around it, so that a failing step also undoes the
// steps before it.
std::expected<void, Error> run_steps_and_stamp(sqlite3* connection, std::int64_t from_version) {
  // A negative version starts at 0, as it would otherwise become a huge index in the cast below.
  for (std::int64_t step = std::max<std::int64_t>(from_version, 0); step < kSchemaVersion; ++step) {
    if (auto ran = execute(connection, kSteps[static_cast<std::size_t>(step)].sql); !ran)
      return ran;
  }
  return execute(connection, "PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

}  // namespace

std::span<const MigrationStep> migration_steps() { return kSteps; }

// A new database file reads as 0, which makes every step run.
std::expected<std::int64_t, Error> read_user_version(sqlite3* connection) {
  auto statement = TRY(Statement::prepare(connection, "PRAGMA user_version"));
  // A missing row is an error rather than version 0, which would start the steps again on tables
  // that already exist.
  if (!TRY(statement.step())) {
    return std::unexpected(Error::sqlite(
        SqliteError{SQLITE_ERROR, SQLITE_ERROR, "PRAGMA user_version returned no row"}));
  }
  return statement.integer(0);
}

// The connection must not be in a transaction already, or BEGIN fails.
std::expected<void, Error> migrate(sqlite3* connection, std::int64_t from_version) {
  // Skips the lock when there is nothing to do. A file with a higher version than this code knows
  // is also left untouched and counts as success.
  if (from_version >= kSchemaVersion) return {};
  // The write lock first, and the version read again under it: another
  // process migrating the same file at this moment is waited for, and its
  // work found done rather than done twice.
  if (auto begun = execute(connection, "BEGIN IMMEDIATE"); !begun) return begun;
  // Starts out as success, so when the version read under the lock is already current, neither
  // branch runs and an empty transaction is committed.
  std::expected<void, Error> migrated;
  if (const auto now = read_user_version(connection); !now) {
    migrated = std::unexpected(now.error());
  } else if (*now < kSchemaVersion) {
    // If the caller read 10 and another process has since reached 12, this goes on from 12.
    migrated = run_steps_and_stamp(connection, std::max(from_version, *now));
  }
  // A failed COMMIT lands in the same variable, so the block below cleans up after it as well.
  if (migrated) migrated = execute(connection, "COMMIT");
  if (!migrated) {
    // Some failures end the transaction by themselves; only roll back an open one.
    if (!sqlite3_get_autocommit(connection)) {
      // The result of the rollback is ignored so that the caller gets the error that caused it.
      sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return migrated;
  }
  return {};
}

}  // namespace tavolen::core::storage
