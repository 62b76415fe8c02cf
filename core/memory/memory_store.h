#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/embeddings/embedder.h"
#include "core/error.h"
#include "core/memory/memory_records.h"
#include "core/storage/db.h"
#include "core/storage/read_budget.h"
#include "core/storage/statement.h"
#include "protocol/ids.h"

namespace tavolen::core::memory {

// What a search that ran past its time budget is answered with.
inline constexpr const char* kSearchTookTooLong = "search took too long";

// The time a message search may take by default.
inline constexpr std::chrono::milliseconds kSearchBudget{1500};

// Episodic and semantic memory in the core database. Embeddings are computed
// before the database lock is taken; each operation then holds the lock for
// its statements only. The tables, their full-text and vector mirrors and the
// triggers that keep them in step belong to the schema.
class SqliteMemoryStore {
 public:
  SqliteMemoryStore(storage::Db db, std::shared_ptr<const embeddings::Embedder> embedder,
                    const std::filesystem::path& vault_root);

  // The profile document, carried for the store's users.
  const std::filesystem::path& core_memory_path() const { return core_memory_path_; }

  std::expected<std::int64_t, Error> write_semantic(SemanticMemory memory) const;
  std::expected<std::int64_t, Error> append_episodic(EpisodicTurn turn) const;
  // Hybrid recall: vector neighbours and full-text matches fused by
  // reciprocal rank, then filtered by scope; at most `k` hits, best first.
  std::expected<std::vector<RecallHit>, Error> recall_episodic(std::string_view query,
                                                               std::size_t k,
                                                               const RecallScope& scope) const;
  std::expected<void, Error> update_semantic(std::int64_t id, SemanticMemoryUpdate update) const;
  // Full-text search with snippets, leaving out archived sessions. A negative
  // limit returns every match. It reads on a connection of its own, so it
  // holds up no other statement of the core, and fails with
  // kSearchTookTooLong once it has run past its time budget.
  std::expected<std::vector<EpisodicSearchHit>, Error> search_episodic(std::string_view query,
                                                                       std::int64_t limit) const;

  std::expected<void, Error> set_surfaced_path(std::int64_t id, std::string_view path) const;
  std::expected<std::optional<std::int64_t>, Error> id_for_surfaced_path(
      std::string_view path) const;
  // The episodic turns of a thread are those of the conversation of its id.
  std::expected<std::int64_t, Error> next_episodic_index(const protocol::ThreadId& thread_id) const;
  // The project of the thread's latest turn that is not proactive.
  std::expected<std::optional<std::string>, Error> latest_episodic_space(
      const protocol::ThreadId& thread_id) const;
  std::expected<EpisodicIngestionState, Error> episodic_ingestion_state(
      const protocol::ThreadId& thread_id) const;

  // Replaces the wall clock (milliseconds since the epoch) for tests.
  void set_clock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
  // Sets the time a search may take, and the clock it is measured on.
  void set_search_budget(storage::ReadBudget budget) { search_budget_ = std::move(budget); }

 private:
  std::int64_t now() const { return clock_(); }

  storage::Db db_;
  std::shared_ptr<const embeddings::Embedder> embedder_;
  std::filesystem::path core_memory_path_;
  std::function<std::int64_t()> clock_;
  storage::ReadBudget search_budget_{kSearchBudget};
};

// Row readers of the recall and search statements; each reads every row of a
// prepared, bound statement, and the first unreadable row fails the read.
std::expected<std::vector<std::int64_t>, Error> collect_knn_rowids(storage::Statement& statement);
std::expected<std::vector<std::int64_t>, Error> collect_fts_rowids(storage::Statement& statement);
std::expected<std::vector<EpisodicCandidateRow>, Error> collect_episodic_turn_rows(
    storage::Statement& statement);
std::expected<std::vector<EpisodicSearchHit>, Error> collect_episodic_search_hits(
    storage::Statement& statement);
// One hit per row, in row order, scored from the map (0.0 when missing).
std::vector<RecallHit> collect_recall_hits(std::vector<EpisodicCandidateRow> rows,
                                           const std::map<std::int64_t, double>& scores);

}  // namespace tavolen::core::memory
