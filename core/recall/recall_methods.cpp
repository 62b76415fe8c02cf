/*
 * Answers a recall query with the topic that fits it best, or with the raw episodic hits, and
 * applies user edits to single topic facts. The episodic search runs once per query and its hits
 * serve twice: as votes for the topics of their threads, and as the fallback when no topic wins.
 * Title matches add to the votes, then the winner is loaded and its facts, last activity and
 * sources are gathered. A store failure during recall shrinks the answer instead of failing the
 * request. The bound handlers share one set of stores.
 */
#include "core/recall/recall_methods.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/truncate_chars.h"
#include "base/white_space.h"
#include "core/memory/memory_store.h"
#include "core/server/method_answers.h"
#include "core/storage/session_index.h"
#include "core/stream/stream_store.h"
#include "core/topics/topic_store.h"
#include "protocol/search/recall_params.h"
#include "protocol/search/recall_results.h"
#include "runtime/unicode_words.h"

namespace tavolen::core::recall {

namespace {

using server::failed;

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using protocol::RecallQueryResponse;
using server::RequestResult;

// Kind "none" covers two cases: with no argument recall could not search at all, with hits it
// searched but settled on no topic.
RecallQueryResponse nothing_known(std::vector<protocol::MessageSearchHit> fallback_hits = {}) {
  RecallQueryResponse response;
  response.kind = "none";
  response.fallback_hits = std::move(fallback_hits);
  return response;
}

// The episodic full-text hits of the query; a failed search finds nothing.
std::vector<protocol::MessageSearchHit> fallback_hits_of(const memory::SqliteMemoryStore& memory,
                                                         std::string_view query) {
  auto found = memory.search_episodic(query, kRecallSearchLimit);
  std::vector<protocol::MessageSearchHit> hits;
  if (!found) return hits;
  for (auto& hit : *found) {
    hits.push_back({std::move(hit.conversation_id), hit.turn_index, std::move(hit.role),
                    std::move(hit.snippet), hit.created_at, std::move(hit.title)});
  }
  return hits;
}

// Scores by topic id: the hits' threads vote for their topics, the active
// topics' titles for themselves. Failed lookups add nothing.
std::map<std::int64_t, int> score_topics(const topics::TopicStore& topics,
                                         const std::vector<protocol::MessageSearchHit>& hits,
                                         std::string_view query) {
  // Votes add up per topic: two hits in threads of one topic and a matching title give 2 + 2 + 3 =
  // 7. Hits in the same thread count separately, so two of them reach the minimum of 4 alone.
  std::map<std::int64_t, int> scores;
  for (const auto& hit : hits) {
    const auto topic = topics.select_topic_of_thread(protocol::ThreadId(hit.thread_id));
    if (!topic) continue;
    // The lookup has two layers: a failure was skipped above, and an empty value here means the
    // thread belongs to no topic.
    if (const auto& topic_id = *topic) scores[*topic_id] += kRecallHitScore;
  }
  const std::string lowered = runtime::to_lower_unicode(query);
  // The candidate limit bounds the title votes alone; a topic outside the candidates can still win
  // through its hits.
  if (auto candidates = topics.select_top_topic_rows(kRecallTopicCandidates)) {
    for (const auto& topic : *candidates) {
      const int gain = recall_title_score(lowered, runtime::to_lower_unicode(topic.title));
      // A topic without hits starts at 0 here, so its title brings it to 3, one short of the
      // minimum.
      if (gain > 0) scores[topic.id] += gain;
    }
  }
  return scores;
}

// The best-scoring topic of at least the minimum score; on equal scores the
// lower id (the map's order) wins.
std::optional<std::int64_t> winning_topic(const std::map<std::int64_t, int>& scores) {
  std::optional<std::int64_t> winner;
  // Starting one below the minimum lets the strict comparison do both jobs: a score of 4 beats 3
  // and qualifies, while a later topic with an equal score does not replace the winner. With
  // scores {3: 5, 7: 5} topic 3 wins.
  int best = kRecallMinScore - 1;
  for (const auto& [id, score] : scores) {
    if (score > best) {
      best = score;
      winner = id;
    }
  }
  return winner;
}

// The latest update among the sessions of the topic's threads.
std::optional<std::int64_t> last_active_of(const RecallDeps& deps, const topics::TopicStore& topics,
                                           std::int64_t topic_id) {
  const auto thread_ids = topics.select_topic_thread_ids(topic_id);
  if (!thread_ids) return std::nullopt;
  const auto& sessions = deps.sessions;
  std::optional<std::int64_t> latest;
  for (const auto& thread_id : *thread_ids) {
    const auto row = sessions.get(thread_id);
    if (!row) continue;
    const auto& session = *row;
    if (!session) continue;
    // The first session found is compared with itself, so no artificial start value can leak into
    // the result. Without a readable session the result stays empty.
    latest = std::max(latest.value_or(session->updated_at), session->updated_at);
  }
  return latest;
}

// The stream entries the facts were drawn from: distinct, in fact order,
// at most kRecallSourceCap of them.
std::vector<protocol::RecallSource> sources_of(const RecallDeps& deps,
                                               const std::vector<protocol::RecallFact>& facts) {
  std::vector<protocol::RecallSource> sources;
  if (!deps.stream) return sources;
  std::vector<std::int64_t> seqs;
  for (const auto& fact : facts) {
    // The cap counts distinct entries, not facts: evidence 9, 4, 9, 7 yields 9, 4, 7 and uses
    // three of the six places.
    if (seqs.size() == kRecallSourceCap) break;
    if (std::find(seqs.begin(), seqs.end(), fact.evidence_seq) == seqs.end()) {
      seqs.push_back(fact.evidence_seq);
    }
  }
  auto entries = deps.stream->entries_by_seq(seqs);
  if (!entries) return sources;
  for (auto& entry : *entries) {
    // An entry without content still counts as a source, with an empty snippet.
    const std::string content = entry.content.value_or("");
    std::string snippet(base::first_chars(content, kRecallSnippetChars));
    sources.push_back({entry.seq, std::move(snippet), std::move(entry.thread_title), entry.ts});
  }
  return sources;
}

// Takes the topic by value so that its title and summary can be moved into the response. The
// caller has checked that a summary exists.
RecallQueryResponse answer_about(const RecallDeps& deps, const topics::TopicStore& topics,
                                 topics::Topic topic) {
  (void)topics.bump_topic_recall(topic.id);  // recall only strengthens; a failure costs nothing
  RecallQueryResponse response;
  response.kind = "answer";
  // Unreadable facts leave the list empty, and the answer still carries the title and summary.
  if (auto rows = topics.select_topic_fact_rows(topic.id, false)) {
    for (auto& fact : *rows) {
      if (response.facts.size() == kRecallFactCap) break;
      response.facts.push_back({fact.id, std::move(fact.kind), std::move(fact.text),
                                fact.evidence_seq, fact.user_edited});
    }
  }
  response.last_active_ts = last_active_of(deps, topics, topic.id);
  // Must follow the loop above: the sources come from the capped facts in the response, so a fact
  // that was cut off contributes none.
  response.sources = sources_of(deps, response.facts);
  response.topic_id = topic.id;
  response.title = std::move(topic.title);
  response.summary = std::move(topic.summary);
  response.summary_ts = topic.summary_ts;
  return response;
}

// The stream store is not required here, since an answer without sources is still an answer. An
// empty query must stop early because it is contained in every title and would give each candidate
// 3 points.
RecallQueryResponse recall(const RecallDeps& deps, std::string_view query) {
  if (!deps.topics || !deps.memory || query.empty()) return nothing_known();
  const auto& topics = *deps.topics;
  auto hits = fallback_hits_of(*deps.memory, query);
  const auto winner = winning_topic(score_topics(topics, hits, query));
  if (!winner) return nothing_known(std::move(hits));
  auto topic = topics.select_topic_by_id(*winner);
  if (!topic) return nothing_known(std::move(hits));
  auto& found = *topic;
  // A winner without a summary leads to the raw hits; the next-best topic is not tried.
  if (!found || !found->summary) return nothing_known(std::move(hits));
  return answer_about(deps, topics, std::move(*found));
}

}  // namespace

// Compares bytes, so the caller lower-cases both sides first. The two tests do not add up: a match
// in both directions still scores 3. The length limit applies to the second direction alone and
// counts bytes, so a title of three two-byte letters has size 6 and passes.
int recall_title_score(std::string_view query, std::string_view title) {
  const bool title_holds_query = title.find(query) != std::string_view::npos;
  const bool query_holds_title = title.size() > 5 && query.find(title) != std::string_view::npos;
  return title_holds_query || query_holds_title ? kRecallTitleScore : 0;
}

RequestResult recall_query(const RecallDeps& deps, const protocol::RecallQueryParams& params) {
  return protocol::to_json(recall(deps, base::trim_white_space(params.query)));
}

RequestResult recall_fact_edit(const RecallDeps& deps, const protocol::RecallFactEditParams& edit) {
  if (!deps.topics) {
    return failed(JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, "no topic store"));
  }
  std::expected<bool, Error> changed = false;
  // Deletion is checked first, so a text sent along with it is ignored.
  if (edit.delete_fact) {
    changed = deps.topics->supersede_topic_fact(edit.fact_id);
  } else {
    // The string needs a name of its own because the trimmed view below points into it.
    const std::string given = edit.text.value_or("");
    const std::string_view text = base::trim_white_space(given);
    // Text of white space alone counts as missing, so an edit cannot blank a fact.
    if (text.empty()) {
      return failed(
          JsonRpcErrorObject::invalid_params("either `text` or `delete: true` is required"));
    }
    changed = deps.topics->edit_topic_fact_text(edit.fact_id, text);
  }
  // A failed store reads as "nothing changed"; the user sees the fact as it was.
  return protocol::to_json(protocol::RecallFactEditResult{changed.value_or(false)});
}

void bind_recall_methods(server::MethodTable& methods, RecallDeps recall_deps) {
  // Both handlers hold this pointer, which keeps the stores alive for as long as either handler
  // exists.
  const auto shared = std::make_shared<const RecallDeps>(std::move(recall_deps));
  const server::MethodTable::Options requests_only{.notifications =
                                                       server::NotificationUse::kIgnored};
  methods.bind<protocol::RecallQueryParams>(
      "recall/query",
      [shared](const protocol::RecallQueryParams& params) { return recall_query(*shared, params); },
      requests_only);
  methods.bind<protocol::RecallFactEditParams>(
      "recall/factEdit",
      [shared](const protocol::RecallFactEditParams& params) {
        return recall_fact_edit(*shared, params);
      },
      requests_only);
}

}  // namespace tavolen::core::recall
