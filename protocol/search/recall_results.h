#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"
#include "protocol/search/search_results.h"

namespace tavolen::protocol {

// The result of "recall/query", written with members in byte order; absent
// members and empty lists are left out.

struct RecallFact {
  std::int64_t id = 0;
  std::string kind;
  std::string text;
  std::int64_t evidence_seq = 0;
  bool user_edited = false;
};

struct RecallSource {
  std::int64_t seq = 0;
  std::string snippet;
  std::optional<std::string> thread_title;
  std::int64_t ts = 0;
};

struct RecallQueryResponse {
  std::string kind;  // "answer" or "none"
  std::optional<std::int64_t> topic_id;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::int64_t> summary_ts;
  std::optional<std::int64_t> last_active_ts;
  std::vector<RecallFact> facts;                // left out when empty
  std::vector<RecallSource> sources;            // left out when empty
  std::vector<MessageSearchHit> fallback_hits;  // left out when empty
};

jsonrpc::Value to_json(const RecallFact& fact);
jsonrpc::Value to_json(const RecallSource& source);
jsonrpc::Value to_json(const RecallQueryResponse& response);

}  // namespace tavolen::protocol
