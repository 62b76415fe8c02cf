/*
 * Stores conversation turns and semantic memories in SQLite and finds them again by meaning, by
 * words or by key. Writes encode their text first, then insert row and embedding together inside
 * one connection callback. Recall runs a vector query and a full-text query, adds up rank scores
 * per row id, fetches the scoped rows by those ids and sorts them once the callback is over.
 * Search takes a separate route: a reader connection under a time budget, with a single joined
 * statement. The row readers take columns by position, so each must change together with the
 * SELECT that feeds it.
 */
#include "core/memory/memory_store.h"

#include <algorithm>
#include <chrono>

#include "base/try.h"
#include "base/wall_clock.h"
#include "core/memory/memory_text.h"

namespace tavolen::core::memory {

using storage::Statement;

namespace {

// Candidates each recall path contributes before fusion.
std::size_t pool_size(std::size_t k) { return std::max<std::size_t>(5 * k, 20); }

// Reciprocal-rank contribution of the candidate at 0-based position `p`.
double rank_score(std::size_t p) { return 1.0 / (static_cast<double>(p) + 60.0 + 1.0); }

// Writes the ids as a JSON array: {3, 7} becomes "[3,7]" and an empty list "[]", so a memory
// without evidence still stores a valid array.
std::string evidence_json(const std::vector<std::int64_t>& ids) {
  std::string json = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) json += ",";
    json += std::to_string(ids[i]);
  }
  return json + "]";
}

// Reads column 0 of each row, keeping the statement's order. A failed step or read returns its
// error and drops the ids gathered so far.
std::expected<std::vector<std::int64_t>, Error> collect_rowids(Statement& statement) {
  std::vector<std::int64_t> ids;
  while (TRY(statement.step())) ids.push_back(TRY(statement.integer(0)));
  return ids;
}

// SQL to append to an existing WHERE clause, with the value for its ?1. The parameter is set
// exactly when the condition contains ?1, which lets the caller decide from it alone whether to
// bind.
struct ScopeFilter {
  std::string condition;
  std::optional<std::string> parameter;
};

// Turns a scope into a filter on episodic_turns. Values travel as parameters and are not pasted
// into the SQL. Each non-empty condition starts with " AND ", so it needs a condition before it.
ScopeFilter scope_filter(const RecallScope& scope) {
  struct Visitor {
    // An empty condition leaves the WHERE clause as it is, and there is nothing to bind.
    ScopeFilter operator()(const RecallScope::All&) const { return {}; }
    ScopeFilter operator()(const RecallScope::Conversation& c) const {
      return {" AND conversation_id = ?1", c.conversation_id.str()};
    }
    // Global turns drop out here: their project_slug is NULL, and in SQL NULL = ?1 is not true.
    ScopeFilter operator()(const RecallScope::Project& p) const {
      return {" AND project_slug = ?1", p.slug};
    }
    ScopeFilter operator()(const RecallScope::ProjectOrGlobal& p) const {
      // NULL has to be tested with IS NULL; an equality alone would lose the global turns. The OR
      // needs its parentheses, since AND binds tighter and the id list before it would otherwise
      // not restrict the global half.
      if (p.slug) return {" AND (project_slug = ?1 OR project_slug IS NULL)", p.slug};
      return {" AND project_slug IS NULL", std::nullopt};
    }
  };
  return std::visit(Visitor{}, scope.value);
}

// The search's one statement. Its snippet is the bounded one, which gives
// FTS5's snippet text at a cost that grows only with the document's length
// and stops with the read budget.
std::expected<std::vector<EpisodicSearchHit>, Error> find_episodic_hits(sqlite3* connection,
                                                                        const std::string& query,
                                                                        std::int64_t limit) {
  // The LEFT JOIN keeps turns whose thread has no session_index row; COALESCE counts those as not
  // archived, and their title is NULL. FTS5 orders its better matches first under ascending rank.
  // The six columns are in the order collect_episodic_search_hits reads them.
  auto statement = TRY(Statement::prepare(
      connection,
      "SELECT e.conversation_id, e.turn_index, e.role, e.created_at, "
      "bounded_snippet(episodic_turns_fts, 0, '', '', '…', 12), s.title "
      "FROM episodic_turns_fts JOIN episodic_turns e ON e.id = episodic_turns_fts.rowid "
      "LEFT JOIN session_index s ON s.thread_id = e.conversation_id "
      "WHERE episodic_turns_fts MATCH ?1 AND COALESCE(s.archived, 0) = 0 "
      "ORDER BY rank LIMIT ?2"));
  TRY(statement.bind_all(query, limit));
  return collect_episodic_search_hits(statement);
}

}  // namespace

// The embedder must not be null, because the encoding methods dereference it unchecked. The vault
// root serves only to build the profile path; no file is opened here.
SqliteMemoryStore::SqliteMemoryStore(storage::Db db,
                                     std::shared_ptr<const embeddings::Embedder> embedder,
                                     const std::filesystem::path& vault_root)
    : db_(std::move(db)),
      embedder_(std::move(embedder)),
      core_memory_path_(vault_root / ".tavolen" / "profile.md"),
      clock_(base::wall_clock_ms) {}

// The position of an id in the result is its rank, so the statement must already order by
// distance.
std::expected<std::vector<std::int64_t>, Error> collect_knn_rowids(Statement& statement) {
  return collect_rowids(statement);
}

// As with the vector ids, position is rank: the statement must order by FTS5 rank, best match
// first.
std::expected<std::vector<std::int64_t>, Error> collect_fts_rowids(Statement& statement) {
  return collect_rowids(statement);
}

// Expects the nine columns of recall_episodic's row query in that order. project_slug and
// provenance are read as optional text because a turn may have neither.
std::expected<std::vector<EpisodicCandidateRow>, Error> collect_episodic_turn_rows(
    Statement& statement) {
  std::vector<EpisodicCandidateRow> rows;
  while (TRY(statement.step())) {
    EpisodicCandidateRow row;
    row.id = TRY(statement.integer(0));
    row.conversation_id = protocol::ThreadId(TRY(statement.text(1)));
    row.turn_index = TRY(statement.integer(2));
    row.role = TRY(statement.text(3));
    row.content = TRY(statement.text(4));
    row.project_slug = TRY(statement.optional_text(5));
    row.created_at = TRY(statement.integer(6));
    row.source = TRY(statement.text(7));
    row.provenance = TRY(statement.optional_text(8));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Expects the six columns selected by find_episodic_hits. Only the title is optional, being absent
// for a thread without a session row or a session without a title.
std::expected<std::vector<EpisodicSearchHit>, Error> collect_episodic_search_hits(
    Statement& statement) {
  std::vector<EpisodicSearchHit> hits;
  while (TRY(statement.step())) {
    EpisodicSearchHit hit;
    hit.conversation_id = protocol::ThreadId(TRY(statement.text(0)));
    hit.turn_index = TRY(statement.integer(1));
    hit.role = TRY(statement.text(2));
    hit.created_at = TRY(statement.integer(3));
    hit.snippet = TRY(statement.text(4));
    hit.title = TRY(statement.optional_text(5));
    hits.push_back(std::move(hit));
  }
  return hits;
}

std::vector<RecallHit> collect_recall_hits(std::vector<EpisodicCandidateRow> rows,
                                           const std::map<std::int64_t, double>& scores) {
  std::vector<RecallHit> hits;
  hits.reserve(rows.size());
  for (auto& row : rows) {
    const auto found = scores.find(row.id);
    // The score was looked up by row.id above, before the row is moved into the hit. The result is
    // still in row order; recall_episodic does the ranking.
    hits.push_back(RecallHit{found == scores.end() ? 0.0 : found->second, std::move(row)});
  }
  return hits;
}

// Inserts a memory and returns its row id. Text, when present, is the only thing embedded, even if
// the fact fields are set as well; otherwise the present fact parts are joined by spaces, so
// "user", "likes", "tea" is embedded as "user likes tea".
std::expected<std::int64_t, Error> SqliteMemoryStore::write_semantic(SemanticMemory memory) const {
  std::string to_embed;
  if (memory.text) {
    to_embed = *memory.text;
  } else {
    const auto parts = collect_present_parts(memory.subject, memory.predicate, memory.object);
    for (std::size_t i = 0; i < parts.size(); ++i) to_embed += (i ? " " : "") + parts[i];
  }
  std::optional<std::vector<std::uint8_t>> embedding;
  // With no text and no parts, or with an empty text, the row is stored without an embedding.
  if (!to_embed.empty()) embedding = embeddings::f32_to_blob(embedder_->encode(to_embed));
  const std::string evidence = evidence_json(memory.evidence_turn_ids);
  const std::int64_t created = now();
  return db_.with_connection([&](sqlite3* connection) -> std::expected<std::int64_t, Error> {
    auto statement = TRY(Statement::prepare(
        connection,
        "INSERT INTO memories (kind, subject, predicate, object, text, embedding, "
        "evidence_turn_ids, decay_at, project_slug, created_at, updated_at, source, provenance, "
        "confidence) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)"));
    std::optional<std::span<const std::uint8_t>> blob;
    // The span only points into the embedding, which is declared outside the callback and so
    // outlives the statement that reads it.
    if (embedding) blob = std::span<const std::uint8_t>(*embedding);
    // The creation time is bound twice, so a new row starts with equal created_at and updated_at.
    TRY(statement.bind_all(memory.kind, memory.subject, memory.predicate, memory.object,
                           memory.text, blob, evidence, memory.decay_at, memory.project_slug,
                           created, created, memory.source, memory.provenance, memory.confidence));
    TRY(statement.run());
    // SQLite keeps the last row id per connection, so it is read in the same callback, before
    // another insert can replace it.
    return storage::last_insert_row_id(connection);
  });
}

// Inserts one turn and returns its row id. Unlike write_semantic, it encodes the content even when
// that is empty. The turn index is stored as the caller gave it; next_episodic_index supplies the
// next free one.
std::expected<std::int64_t, Error> SqliteMemoryStore::append_episodic(EpisodicTurn turn) const {
  const auto embedding = embeddings::f32_to_blob(embedder_->encode(turn.content));
  const std::int64_t created = now();
  return db_.with_connection([&](sqlite3* connection) -> std::expected<std::int64_t, Error> {
    auto statement = TRY(Statement::prepare(
        connection,
        "INSERT INTO episodic_turns (conversation_id, turn_index, role, content, tool_calls, "
        "tokens, project_slug, embedding, created_at, source, provenance, confidence) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)"));
    TRY(statement.bind_all(turn.conversation_id, turn.turn_index, turn.role, turn.content,
                           turn.tool_calls, turn.tokens, turn.project_slug,
                           std::span<const std::uint8_t>(embedding), created, turn.source,
                           turn.provenance, turn.confidence));
    TRY(statement.run());
    return storage::last_insert_row_id(connection);
  });
}

std::expected<std::vector<RecallHit>, Error> SqliteMemoryStore::recall_episodic(
    std::string_view query, std::size_t k, const RecallScope& scope) const {
  // The query goes through the same encoder and blob conversion as the stored turns, which makes
  // the distances comparable.
  const auto vector = embeddings::f32_to_blob(embedder_->encode(query));
  const auto fts_query = build_fts_query(query);
  // Both paths use the same depth, larger than k so that fusion and the scope filter have
  // candidates to spare: k = 3 gives 20, k = 10 gives 50.
  const std::string pool = std::to_string(pool_size(k));
  auto hits =
      db_.with_connection([&](sqlite3* connection) -> std::expected<std::vector<RecallHit>, Error> {
        std::map<std::int64_t, double> scores;
        auto knn = TRY(Statement::prepare(connection,
                                          "SELECT rowid FROM episodic_vec WHERE embedding MATCH ?1 "
                                          "ORDER BY distance LIMIT " +
                                              pool));
        TRY(knn.bind_all(std::span<const std::uint8_t>(vector)));
        const auto near = TRY(collect_knn_rowids(knn));
        // A row found by both paths collects both contributions. First by vector and third by text
        // gives 1/61 + 1/63, about 0.032, which beats a row that is first in one list only, at
        // about 0.016.
        for (std::size_t p = 0; p < near.size(); ++p) scores[near[p]] += rank_score(p);
        // A query that yields no full-text expression is ranked by vector distance alone.
        if (fts_query) {
          auto fts = TRY(
              Statement::prepare(connection,
                                 "SELECT rowid FROM episodic_turns_fts WHERE episodic_turns_fts "
                                 "MATCH ?1 ORDER BY rank LIMIT " +
                                     pool));
          TRY(fts.bind_all(*fts_query));
          const auto matched = TRY(collect_fts_rowids(fts));
          for (std::size_t p = 0; p < matched.size(); ++p) scores[matched[p]] += rank_score(p);
        }
        if (scores.empty()) return std::vector<RecallHit>();
        // The ids are integers written as digits, so they need no quoting, and ?1 stays free for
        // the scope's value. With k = 10 the list holds at most 100 ids, fewer when the paths
        // overlap.
        std::string ids;
        for (const auto& [id, score] : scores) {
          if (!ids.empty()) ids += ",";
          ids += std::to_string(id);
        }
        // The scope is applied to the fused candidates, not inside the two pool queries. A narrow
        // scope can therefore return fewer than k hits.
        const ScopeFilter filter = scope_filter(scope);
        auto rows = TRY(Statement::prepare(
            connection,
            "SELECT id, conversation_id, turn_index, role, content, project_slug, created_at, "
            "source, provenance FROM episodic_turns WHERE id IN (" +
                ids + ")" + filter.condition));
        if (filter.parameter) TRY(rows.bind_all(*filter.parameter));
        return collect_recall_hits(TRY(collect_episodic_turn_rows(rows)), scores);
      });
  if (!hits) return hits;
  // The row query has no ORDER BY, so the ranking is made here. Equal scores keep the order in
  // which the rows were read.
  std::stable_sort(hits->begin(), hits->end(),
                   [](const RecallHit& a, const RecallHit& b) { return a.score > b.score; });
  // Cutting must follow sorting, or high-scoring hits could be lost. With k = 0 the result is
  // empty.
  if (hits->size() > k) hits->resize(k);
  return hits;
}

// Runs one UPDATE per field present, all with the same timestamp. An update with no fields runs no
// statement and leaves updated_at alone.
std::expected<void, Error> SqliteMemoryStore::update_semantic(std::int64_t id,
                                                              SemanticMemoryUpdate update) const {
  const std::int64_t updated = now();
  std::optional<std::vector<std::uint8_t>> embedding;
  if (update.text) embedding = embeddings::f32_to_blob(embedder_->encode(*update.text));
  return db_.with_connection([&](sqlite3* connection) -> std::expected<void, Error> {
    if (update.text) {
      // Text and embedding change in one statement, so the stored vector keeps matching the text.
      // The embedding is set exactly when the text is, which makes the dereference valid.
      TRY(storage::run_statement(
          connection, "UPDATE memories SET text=?1, embedding=?2, updated_at=?3 WHERE id=?4",
          *update.text, std::span<const std::uint8_t>(*embedding), updated, id));
    }
    if (update.confidence) {
      TRY(storage::run_statement(connection,
                                 "UPDATE memories SET confidence=?1, updated_at=?2 WHERE id=?3",
                                 *update.confidence, updated, id));
    }
    if (update.project_slug) {
      TRY(storage::run_statement(connection,
                                 "UPDATE memories SET project_slug=?1, updated_at=?2 WHERE id=?3",
                                 *update.project_slug, updated, id));
    }
    return {};
  });
}

std::expected<std::vector<EpisodicSearchHit>, Error> SqliteMemoryStore::search_episodic(
    std::string_view query, std::int64_t limit) const {
  const auto fts_query = build_fts_query(query);
  // Without a usable expression the answer is an empty list, and the database is not touched.
  if (!fts_query) return std::vector<EpisodicSearchHit>();
  return db_.with_reader(
      [&](sqlite3* connection) -> std::expected<std::vector<EpisodicSearchHit>, Error> {
        // The budget must be in place before the search starts and still exist when ran_out is
        // asked below.
        storage::BudgetedRead budget(connection, search_budget_);
        auto hits = find_episodic_hits(connection, *fts_query, limit);
        // Only a failed read is reported as a timeout. Hits that were read completely are returned
        // as they are, and other errors pass through unchanged.
        if (!hits && budget.ran_out()) {
          return std::unexpected(Error::internal(kSearchTookTooLong));
        }
        return hits;
      });
}

// Also moves updated_at forward, as the edits in update_semantic do.
std::expected<void, Error> SqliteMemoryStore::set_surfaced_path(std::int64_t id,
                                                                std::string_view path) const {
  const std::int64_t updated = now();
  return db_.with_connection([&](sqlite3* connection) {
    return storage::run_statement(connection,
                                  "UPDATE memories SET surfaced_path=?1, updated_at=?2 WHERE id=?3",
                                  path, updated, id);
  });
}

std::expected<std::optional<std::int64_t>, Error> SqliteMemoryStore::id_for_surfaced_path(
    std::string_view path) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<std::int64_t>, Error> {
        auto statement =
            TRY(Statement::prepare(connection, "SELECT id FROM memories WHERE surfaced_path=?1"));
        TRY(statement.bind_all(path));
        // An unknown path is a successful empty answer, not an error. Only the first row is read.
        if (!TRY(statement.step())) return std::nullopt;
        return TRY(statement.integer(0));
      });
}

// One past the highest index, so gaps are not filled: indexes 0, 1 and 4 give 5. Nothing is
// reserved; until a turn is appended, asking again gives the same number.
std::expected<std::int64_t, Error> SqliteMemoryStore::next_episodic_index(
    const protocol::ThreadId& thread_id) const {
  return db_.with_connection([&](sqlite3* connection) -> std::expected<std::int64_t, Error> {
    auto statement = TRY(Statement::prepare(
        connection,
        "SELECT COALESCE(MAX(turn_index) + 1, 0) FROM episodic_turns WHERE conversation_id = ?1"));
    TRY(statement.bind_all(thread_id));
    // An aggregate without GROUP BY yields one row even when no turn matches, so the step's answer
    // needs no check. MAX is then NULL, and COALESCE makes it 0.
    TRY(statement.step());
    return TRY(statement.integer(0));
  });
}

std::expected<std::optional<std::string>, Error> SqliteMemoryStore::latest_episodic_space(
    const protocol::ThreadId& thread_id) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<std::string>, Error> {
        auto statement = TRY(Statement::prepare(
            connection,
            "SELECT project_slug FROM episodic_turns WHERE conversation_id = ?1 AND source != "
            "'proactive' ORDER BY turn_index DESC LIMIT 1"));
        TRY(statement.bind_all(thread_id));
        // Empty has two causes: no such turn, or a latest turn that is global. An older turn's
        // project is not used in its place.
        if (!TRY(statement.step())) return std::nullopt;
        return TRY(statement.optional_text(0));
      });
}

std::expected<EpisodicIngestionState, Error> SqliteMemoryStore::episodic_ingestion_state(
    const protocol::ThreadId& thread_id) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<EpisodicIngestionState, Error> {
        // In SQLite a comparison is 0 or 1, so SUM counts the live turns; COALESCE covers a
        // conversation with no turns. Turns 0 and 1 from "backfill" and 2 from "live" give 3 and
        // true. One statement supplies both values, so they describe the same state.
        auto statement = TRY(Statement::prepare(
            connection,
            "SELECT COALESCE(MAX(turn_index) + 1, 0), COALESCE(SUM(source = 'live'), 0) > 0 "
            "FROM episodic_turns WHERE conversation_id = ?1"));
        TRY(statement.bind_all(thread_id));
        TRY(statement.step());
        return EpisodicIngestionState{TRY(statement.integer(0)), TRY(statement.integer(1)) != 0};
      });
}

}  // namespace tavolen::core::memory
