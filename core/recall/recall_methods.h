#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/memory/memory_store.h"
#include "core/server/method_table.h"
#include "core/storage/session_index.h"
#include "core/stream/stream_store.h"
#include "core/topics/topic_store.h"
#include "jsonrpc/json_rpc.h"
#include "protocol/search/recall_params.h"

namespace tavolen::core::recall {

// What recall reads: the topics and their facts, the episodic memory, the
// activity stream (a topic's sources) and the session index.
struct RecallDeps {
  storage::SessionIndex sessions;
  std::shared_ptr<memory::SqliteMemoryStore> memory{};
  std::shared_ptr<stream::StreamStore> stream{};
  std::shared_ptr<topics::TopicStore> topics{};
};

// Recall keeps topics scoring at least this much; an episodic hit in one of
// a topic's threads adds kRecallHitScore, a title match kRecallTitleScore, so
// one hit alone is not enough but two are, as is one hit with the title.
inline constexpr int kRecallHitScore = 2;
inline constexpr int kRecallTitleScore = 3;
inline constexpr int kRecallMinScore = 4;
inline constexpr std::int64_t kRecallSearchLimit = 10;
inline constexpr std::uint32_t kRecallTopicCandidates = 50;
inline constexpr std::size_t kRecallFactCap = 12;
inline constexpr std::size_t kRecallSourceCap = 6;
inline constexpr std::size_t kRecallSnippetChars = 160;

// What a topic's title adds to its score for a query (both lower-cased):
// the title contains the query, or the query contains a title long enough
// (more than 5 bytes) not to match by accident.
int recall_title_score(std::string_view query, std::string_view title);

// "recall/query": what the system knows about a subject, as the best-matching
// topic with its summary, facts and sources, else the raw episodic hits.
server::RequestResult recall_query(const RecallDeps& deps,
                                   const protocol::RecallQueryParams& params);

// "recall/factEdit": the user deletes or rewrites one remembered topic fact.
server::RequestResult recall_fact_edit(const RecallDeps& deps,
                                       const protocol::RecallFactEditParams& params);

// Binds "recall/query" and "recall/factEdit".
void bind_recall_methods(server::MethodTable& methods, RecallDeps deps);

}  // namespace tavolen::core::recall
