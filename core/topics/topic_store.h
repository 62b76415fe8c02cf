#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/db.h"
#include "core/topics/topic.h"
#include "protocol/ids.h"

namespace tavolen::core::topics {

// The statements on `topics`, `topic_segments` and `topic_facts`, each run as
// one statement under the database lock. No operation opens a transaction, so
// a caller's sequence of operations is not atomic.
class TopicStore {
 public:
  explicit TopicStore(storage::Db db) : db_(std::move(db)) {}

  // Topics.
  // The oldest active topic whose title equals `title` ignoring ASCII case.
  std::expected<std::optional<std::int64_t>, Error> select_active_topic_by_title(
      std::string_view title) const;
  // Active topics, strongest recall first, unranked ones last, newer first on ties.
  std::expected<std::vector<Topic>, Error> select_top_topic_rows(std::uint32_t limit) const;
  std::expected<std::optional<Topic>, Error> select_topic_by_id(std::int64_t id) const;
  // Creates an active topic and returns its id.
  std::expected<std::int64_t, Error> insert_topic_row(std::string_view title) const;
  // Raises the recall strength by 1.0 (absent counts as 0.0) and reactivates.
  std::expected<void, Error> bump_topic_recall(std::int64_t id) const;
  std::expected<void, Error> mark_topic_dirty(std::int64_t id) const;

  // Segments.
  std::expected<void, Error> upsert_topic_segment(std::int64_t topic_id,
                                                  const protocol::ThreadId& thread_id,
                                                  bool live) const;
  std::expected<void, Error> clear_live_segments_of_topic(std::int64_t topic_id) const;
  std::expected<void, Error> clear_live_segments_of_thread(
      const protocol::ThreadId& thread_id) const;
  // The topic's threads in the order their segments were first inserted.
  // The ids are the stored texts as they are; a caller that names a file or an
  // actor by one holds it to the thread id form first.
  std::expected<std::vector<protocol::ThreadId>, Error> select_topic_thread_ids(
      std::int64_t topic_id) const;
  std::expected<std::optional<protocol::ThreadId>, Error> select_live_topic_thread(
      std::int64_t topic_id) const;
  // The thread's live topic (highest id among live ones), else its highest topic.
  std::expected<std::optional<std::int64_t>, Error> select_topic_of_thread(
      const protocol::ThreadId& thread_id) const;

  // Facts.
  std::expected<std::vector<TopicFact>, Error> select_topic_fact_rows(
      std::int64_t topic_id, bool include_superseded) const;
  // Marks the fact as deleted by the user; false when no fact has the id.
  std::expected<bool, Error> supersede_topic_fact(std::int64_t fact_id) const;
  std::expected<bool, Error> edit_topic_fact_text(std::int64_t fact_id,
                                                  std::string_view text) const;

  // Seeding: conversations neither archived nor forks, oldest first, with
  // their number of episodic turns.
  std::expected<std::vector<LegacyConversationRow>, Error> select_legacy_conversations() const;

 private:
  storage::Db db_;
};

}  // namespace tavolen::core::topics
