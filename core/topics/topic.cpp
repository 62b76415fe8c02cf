/*
 * Maps result rows to `Topic` and `TopicFact` by column position, stopping at the first column
 * that cannot be read. The indexes must follow the order of the SELECT lists, so a column added in
 * the middle shifts every later index.
 */
#include "core/topics/topic.h"

#include "base/try.h"

namespace tavolen::core::topics {

std::expected<Topic, Error> Topic::from_row(const storage::Statement& row) {
  Topic topic;
  topic.id = TRY(row.integer(0));
  topic.title = TRY(row.text(1));
  topic.status = TRY(row.text(2));
  // Columns that may be NULL go through the `optional_` readers, which keeps "no summary" apart
  // from an empty one.
  topic.space_slug = TRY(row.optional_text(3));
  topic.summary = TRY(row.optional_text(4));
  topic.summary_ver = TRY(row.integer(5));
  topic.summary_ts = TRY(row.optional_integer(6));
  topic.dirty = TRY(row.integer(7)) != 0;
  topic.importance = TRY(row.optional_real(8));
  topic.recall_strength = TRY(row.optional_real(9));
  return topic;
}

std::expected<TopicFact, Error> TopicFact::from_row(const storage::Statement& row) {
  TopicFact fact;
  fact.id = TRY(row.integer(0));
  fact.topic_id = TRY(row.integer(1));
  fact.kind = TRY(row.text(2));
  fact.text = TRY(row.text(3));
  fact.evidence_seq = TRY(row.integer(4));
  fact.valid_at = TRY(row.optional_integer(5));
  fact.superseded_by = TRY(row.optional_integer(6));
  // Flags are stored as integers; a nonzero value reads as true.
  fact.user_edited = TRY(row.integer(7)) != 0;
  return fact;
}

}  // namespace tavolen::core::topics
