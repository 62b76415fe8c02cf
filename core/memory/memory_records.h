#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/ids.h"

namespace tavolen::core::memory {

// One conversation turn to remember. A conversation is the thread the turn was
// said in; its id is kept as given and read back as stored, whatever its form.
struct EpisodicTurn {
  protocol::ThreadId conversation_id;
  std::int64_t turn_index = 0;
  std::string role;  // "user" or "assistant"
  std::string content;
  std::optional<std::string> tool_calls;
  std::optional<std::int64_t> tokens;
  std::optional<std::string> project_slug;  // absent: a global turn
  std::string source;                       // "live", "proactive" or "backfill"
  std::optional<std::string> provenance;
  std::optional<double> confidence;

  static EpisodicTurn make(protocol::ThreadId conversation_id, std::int64_t turn_index,
                           std::string role, std::string content, std::string source) {
    EpisodicTurn turn;
    turn.conversation_id = std::move(conversation_id);
    turn.turn_index = turn_index;
    turn.role = std::move(role);
    turn.content = std::move(content);
    turn.source = std::move(source);
    return turn;
  }
};

// A fact (subject, predicate, object) or a free-text note.
struct SemanticMemory {
  std::string kind;
  std::optional<std::string> subject;
  std::optional<std::string> predicate;
  std::optional<std::string> object;
  std::optional<std::string> text;
  std::vector<std::int64_t> evidence_turn_ids;
  std::optional<std::int64_t> decay_at;
  std::optional<std::string> project_slug;
  std::string source;
  std::optional<std::string> provenance;
  std::optional<double> confidence;

  static SemanticMemory new_text(std::string kind, std::string text, std::string source) {
    SemanticMemory memory;
    memory.kind = std::move(kind);
    memory.text = std::move(text);
    memory.source = std::move(source);
    return memory;
  }
};

// The fields of a semantic memory to change; absent ones stay as they are.
struct SemanticMemoryUpdate {
  std::optional<std::string> text;
  std::optional<double> confidence;
  std::optional<std::string> project_slug;
};

// Which turns a recall may return.
struct RecallScope {
  struct All {};
  struct Conversation {
    protocol::ThreadId conversation_id;
  };
  struct Project {
    std::string slug;
  };
  // With a slug: that project's turns and global ones; without: global only.
  struct ProjectOrGlobal {
    std::optional<std::string> slug;
  };
  std::variant<All, Conversation, Project, ProjectOrGlobal> value;
};

// One episodic turn read for recall.
struct EpisodicCandidateRow {
  std::int64_t id = 0;
  protocol::ThreadId conversation_id;
  std::int64_t turn_index = 0;
  std::string role;
  std::string content;
  std::optional<std::string> project_slug;
  std::int64_t created_at = 0;
  std::string source;
  std::optional<std::string> provenance;

  friend bool operator==(const EpisodicCandidateRow&, const EpisodicCandidateRow&) = default;
};

struct RecallHit {
  double score = 0.0;
  EpisodicCandidateRow turn;
};
using EpisodicRecallHit = RecallHit;

// One full-text search result.
struct EpisodicSearchHit {
  protocol::ThreadId conversation_id;
  std::int64_t turn_index = 0;
  std::string role;
  std::int64_t created_at = 0;
  std::string snippet;
  std::optional<std::string> title;

  friend bool operator==(const EpisodicSearchHit&, const EpisodicSearchHit&) = default;
};
using MessageSearchHit = EpisodicSearchHit;

// Next free turn index of a conversation and whether it has live turns.
struct EpisodicIngestionState {
  std::int64_t next_index = 0;
  bool has_live_turns = false;

  friend bool operator==(const EpisodicIngestionState&, const EpisodicIngestionState&) = default;
};

}  // namespace tavolen::core::memory
