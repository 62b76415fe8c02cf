/*
 * Walks the old conversations from oldest to newest and attaches each one that has turns and no
 * topic yet to a topic, through `TopicStore`. Two app-state keys carry progress between runs: the
 * marker ends later runs at once, and the pool id lets a resumed run reuse the same pool topic. An
 * error returns early, before the marker is set.
 */
#include "core/topics/seed.h"

#include <charconv>
#include <optional>
#include <string>

#include "base/try.h"
#include "base/white_space.h"
#include "core/storage/app_state.h"
#include "core/storage/statement.h"
#include "core/topics/topic_store.h"

namespace tavolen::core::topics {

namespace {

// A decimal 64-bit integer with an optional sign, digits only, in range.
std::optional<std::int64_t> parse_stored_id(std::string_view text) {
  // `std::from_chars` accepts a leading "-" but not "+", so the plus is removed by hand. "+77"
  // gives 77, while "+-1" must be refused here or it would pass as -1.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Returns the stored pool id, or creates the topic and stores its id when the value is absent or
// unreadable. It runs only when an untitled conversation turns up, so no empty pool is made.
std::expected<std::int64_t, Error> pool_topic(const storage::Db& db, const TopicStore& store) {
  const auto stored = TRY(storage::AppState(db).get(kTopicsSeedPoolKey));
  if (stored) {
    if (const auto id = parse_stored_id(*stored)) return *id;
  }
  const std::int64_t id = TRY(store.insert_topic_row(kPoolTopicTitle));
  TRY(storage::AppState(db).set(kTopicsSeedPoolKey, std::to_string(id)));
  return id;
}

std::expected<void, Error> mark_seeded(const storage::Db& db) {
  return storage::AppState(db).set(kTopicsSeedMarker, "done");
}

}  // namespace

std::expected<TopicSeedReport, Error> seed_topics(const storage::Db& db) {
  TopicSeedReport report;
  if (TRY(storage::AppState(db).get(kTopicsSeedMarker))) return report;
  const TopicStore store(db);
  for (const auto& conversation : TRY(store.select_legacy_conversations())) {
    if (conversation.turn_count == 0) {
      ++report.skipped;
      continue;
    }
    // Passed over without being counted, so a resumed run reports only what it attached itself.
    if (TRY(store.select_topic_of_thread(conversation.thread_id))) continue;
    const std::string_view title =
        conversation.title ? base::trim_white_space(*conversation.title) : std::string_view();
    if (!title.empty()) {
      const std::int64_t topic = TRY(store.insert_topic_row(title));
      TRY(store.upsert_topic_segment(topic, conversation.thread_id, false));
      ++report.topics;
    } else {
      const std::int64_t topic = TRY(pool_topic(db, store));
      TRY(store.upsert_topic_segment(topic, conversation.thread_id, false));
      ++report.pooled;
    }
  }
  TRY(mark_seeded(db));
  return report;
}

}  // namespace tavolen::core::topics
