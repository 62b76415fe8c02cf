/*
 * Builds the wire form of a recall answer, from the response down to its facts, sources and
 * fallback hits.
 */
#include "protocol/search/recall_results.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

using jsonrpc::put_optional;
using jsonrpc::put_unless_empty;
using jsonrpc::Value;

Value to_json(const RecallFact& fact) {
  return Value{{"id", fact.id},
               {"kind", fact.kind},
               {"text", fact.text},
               {"evidenceSeq", fact.evidence_seq},
               {"userEdited", fact.user_edited}};
}

// The title is the one member that can be missing; seq and ts are written even when 0.
Value to_json(const RecallSource& source) {
  Value out{{"seq", source.seq}, {"snippet", source.snippet}, {"ts", source.ts}};
  put_optional(out, "threadTitle", source.thread_title);
  return out;
}

Value to_json(const RecallQueryResponse& response) {
  // Kind is the one member written unconditionally, so a response holding nothing else becomes
  // {"kind":"none"}.
  Value out{{"kind", response.kind}};
  put_optional(out, "topicId", response.topic_id);
  put_optional(out, "title", response.title);
  put_optional(out, "summary", response.summary);
  put_optional(out, "summaryTs", response.summary_ts);
  put_optional(out, "lastActiveTs", response.last_active_ts);
  put_unless_empty(out, "facts", response.facts);
  put_unless_empty(out, "sources", response.sources);
  put_unless_empty(out, "fallbackHits", response.fallback_hits);
  return out;
}

}  // namespace tavolen::protocol
