#pragma once

#include <cstdint>
#include <expected>

#include "core/error.h"
#include "core/storage/db.h"

namespace tavolen::core::topics {

inline constexpr std::string_view kTopicsSeedMarker = "topics_seed_v1";
inline constexpr std::string_view kTopicsSeedPoolKey = "topics_seed_pool_id";
inline constexpr std::string_view kPoolTopicTitle = "Earlier conversations";

struct TopicSeedReport {
  std::int64_t topics = 0;   // topics created from titled conversations
  std::int64_t pooled = 0;   // conversations put into the pool topic
  std::int64_t skipped = 0;  // conversations without any episodic turn

  friend bool operator==(const TopicSeedReport&, const TopicSeedReport&) = default;
};

// Groups the conversations that existed before topics into topics, once per
// database: a titled conversation gets a topic of its own, untitled ones share
// one pool topic. The marker is written only after every conversation was
// handled; a run that failed half-way resumes without attaching a
// conversation twice, since conversations that have a topic are passed over.
std::expected<TopicSeedReport, Error> seed_topics(const storage::Db& db);

}  // namespace tavolen::core::topics
