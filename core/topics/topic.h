#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/storage/statement.h"
#include "protocol/ids.h"

namespace tavolen::core::topics {

// The columns every topic read selects, in the order `Topic::from_row` reads
// them. The centroid is never read.
inline constexpr std::string_view kTopicColumns =
    "id, title, status, space_slug, summary, summary_ver, summary_ts, dirty, importance, "
    "recall_strength";

// One row of `topics`.
struct Topic {
  std::int64_t id = 0;
  std::string title;
  std::string status;  // "active" or "dormant"
  std::optional<std::string> space_slug;
  std::optional<std::string> summary;
  std::int64_t summary_ver = 0;
  std::optional<std::int64_t> summary_ts;
  bool dirty = false;
  std::optional<double> importance;
  std::optional<double> recall_strength;

  // Reads the current row of a statement that selected `kTopicColumns`.
  static std::expected<Topic, Error> from_row(const storage::Statement& row);

  friend bool operator==(const Topic&, const Topic&) = default;
};

// One row of `topic_facts`.
struct TopicFact {
  std::int64_t id = 0;
  std::int64_t topic_id = 0;
  std::string kind;
  std::string text;
  std::int64_t evidence_seq = 0;  // the activity-stream entry the fact came from
  std::optional<std::int64_t> valid_at;
  std::optional<std::int64_t> superseded_by;  // its own id when the user deleted it
  bool user_edited = false;

  // Reads id, topic_id, kind, text, evidence_seq, valid_at, superseded_by,
  // user_edited in that order.
  static std::expected<TopicFact, Error> from_row(const storage::Statement& row);

  friend bool operator==(const TopicFact&, const TopicFact&) = default;
};

// One conversation found by the legacy seed query.
struct LegacyConversationRow {
  protocol::ThreadId thread_id;
  std::optional<std::string> title;
  std::int64_t turn_count = 0;

  friend bool operator==(const LegacyConversationRow&, const LegacyConversationRow&) = default;
};

}  // namespace tavolen::core::topics
