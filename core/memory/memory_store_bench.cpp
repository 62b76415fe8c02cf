// Hybrid recall over 10,000 and 100,000 stored turns (the argument) beside the two bare queries it
// is built from (a vec0 nearest-neighbour query and an FTS5 match over the same rows), so the cost
// of fusion and row fetching can be read off directly.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

#include "core/memory/memory_store.h"
#include "core/memory/memory_text.h"
#include "core/storage/statement.h"
#include "testing/temp_dir.h"

namespace tavolen::core::memory {
namespace {

// The bare queries spell out LIMIT 50, so changing this value means changing them too: k = 20
// would make recall use pools of 100.
constexpr std::size_t kK = 10;  // recall pools of 50, as the bare queries below

// Joins two syllables and an ending, in a fixed order (kaka, kakan, kakas, kakata, ...), so a
// seeded generator picks the same words on each run.
std::vector<std::string> vocabulary() {
  std::vector<std::string> words;
  const char* syllables[] = {"ka", "lo", "mi",  "ren", "to",  "sa",  "vi",  "dor",
                             "en", "pu", "qua", "zi",  "bel", "nor", "ith", "ul"};
  for (const char* a : syllables) {
    for (const char* b : syllables) {
      for (const char* c : {"", "n", "s", "ta"}) words.push_back(std::string(a) + b + c);
    }
  }
  return words;  // 1,024 words
}

// Draws 6 to 24 words, each followed by a space. Both bounds of the distribution are inclusive,
// hence size() - 1; the word list must not be empty.
std::string sentence(std::mt19937& random, const std::vector<std::string>& words) {
  std::uniform_int_distribution<std::size_t> length(6, 24);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::string text;
  for (std::size_t i = length(random); i > 0; --i) text += words[pick(random)] + " ";
  return text;
}

// A filled database with the queries to run on it. The directory is declared first and so
// destroyed last, after the store and the database that use files in it.
struct Corpus {
  tavolen::testing::TempDir dir;
  std::unique_ptr<storage::Db> db;
  std::unique_ptr<SqliteMemoryStore> store;
  std::vector<std::string> queries;

  explicit Corpus(int turns) {
    db = std::make_unique<storage::Db>(storage::Db::open(dir.path() / "bench.db").value());
    store = std::make_unique<SqliteMemoryStore>(*db, embeddings::shared_embedder(), dir.path());
    const auto words = vocabulary();
    // The fixed seed makes the corpus repeatable. The queries are drawn from the same generator
    // after the turns, so the two sizes get different queries.
    std::mt19937 random(17);
    // The fill runs between this BEGIN and the COMMIT below; one transaction spares appends on the
    // same connection a commit each.
    db->with_connection([](sqlite3* c) { return storage::execute(c, "BEGIN"); }).value();
    for (int i = 0; i < turns; ++i) {
      // Forty turns per thread, with user and assistant alternating: i = 85 is turn 5 of th_2,
      // said by the assistant.
      auto turn = EpisodicTurn::make(protocol::ThreadId("th_" + std::to_string(i / 40)), i % 40,
                                     i % 2 ? "assistant" : "user", sentence(random, words), "live");
      // A third of the turns get one of seven projects, such as space-2 for i = 9; the others stay
      // global.
      if (i % 3 == 0) turn.project_slug = "space-" + std::to_string(i % 7);
      // A corpus with missing turns would give misleading timings, so a failed append ends the
      // process.
      if (!store->append_episodic(std::move(turn))) std::abort();
    }
    db->with_connection([](sqlite3* c) { return storage::execute(c, "COMMIT"); }).value();
    // The cut at 40 characters can fall inside a word.
    for (int i = 0; i < 16; ++i) queries.push_back(sentence(random, words).substr(0, 40));
  }
};

// One corpus per size, built on first use and kept for the process.
Corpus& corpus(const benchmark::State& state) {
  static std::map<std::int64_t, std::unique_ptr<Corpus>> corpora;
  auto& slot = corpora[state.range(0)];
  if (!slot) slot = std::make_unique<Corpus>(static_cast<int>(state.range(0)));
  return *slot;
}

// Prepares, binds and reads to the end, so preparation is part of the measured time, as it is in
// recall_episodic. A failure makes value() throw.
void run_rowid_query(sqlite3* connection, const std::string& sql,
                     const std::function<void(storage::Statement&)>& bind) {
  auto statement = storage::Statement::prepare(connection, sql).value();
  bind(statement);
  std::size_t rows = 0;
  while (statement.step().value()) rows += statement.integer(0).value() != 0;
  // Keeps the compiler from discarding the count and with it the reading of the ids.
  benchmark::DoNotOptimize(rows);
}

// The timed loop includes encoding the query and building its full-text expression. The bare
// benchmarks do that work beforehand, so the difference between them is more than fusion and row
// fetching.
void BM_HybridRecall(benchmark::State& state) {
  // Fetched before the loop, so building the corpus is not timed.
  auto& c = corpus(state);
  std::size_t i = 0;
  for (auto _ : state) {
    auto hits = c.store->recall_episodic(c.queries[i++ % c.queries.size()], kK,
                                         RecallScope{RecallScope::All{}});
    benchmark::DoNotOptimize(hits);
  }
}

void BM_BareVec0Knn(benchmark::State& state) {
  auto& c = corpus(state);
  std::vector<std::vector<std::uint8_t>> vectors;
  vectors.reserve(c.queries.size());
  for (const auto& query : c.queries) {
    // Encoded ahead of the loop to leave only the vector query in the measurement.
    vectors.push_back(embeddings::f32_to_blob(embeddings::shared_embedder()->encode(query)));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& blob = vectors[i++ % vectors.size()];
    c.db->with_connection([&](sqlite3* connection) {
      run_rowid_query(
          connection,
          "SELECT rowid FROM episodic_vec WHERE embedding MATCH ?1 "
          "ORDER BY distance LIMIT 50",
          [&](storage::Statement& s) { (void)s.bind(1, std::span<const std::uint8_t>(blob)); });
    });
  }
}

void BM_BareFts5(benchmark::State& state) {
  auto& c = corpus(state);
  std::vector<std::string> matches;
  matches.reserve(c.queries.size());
  for (const auto& query : c.queries) {
    // Queries without a full-text expression are left out; at least one must remain for the modulo
    // below.
    if (auto match = build_fts_query(query)) matches.push_back(std::move(*match));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& match = matches[i++ % matches.size()];
    c.db->with_connection([&](sqlite3* connection) {
      run_rowid_query(connection,
                      "SELECT rowid FROM episodic_turns_fts WHERE episodic_turns_fts MATCH ?1 "
                      "ORDER BY rank LIMIT 50",
                      [&](storage::Statement& s) { (void)s.bind(1, match); });
    });
  }
}

// Each Arg arrives as state.range(0), the number of turns corpus() builds. Five repetitions run
// per size, and only their aggregates are printed.
void turn_counts(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)
      ->Arg(100'000)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
}

// Benchmarks run in the order registered, so in a full run this one builds the corpora and the
// next two reuse them.
BENCHMARK(BM_BareVec0Knn)->Apply(turn_counts);
BENCHMARK(BM_BareFts5)->Apply(turn_counts);
BENCHMARK(BM_HybridRecall)->Apply(turn_counts);

}  // namespace
}  // namespace tavolen::core::memory
