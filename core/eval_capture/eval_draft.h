#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/eval_capture/trajectory.h"
#include "protocol/ids.h"

namespace tavolen::core::eval_capture {

// What the request server found of one evidence file: how it classified it
// (`status`), its size, where it would stand in the case's setup and the
// content to inline there.
struct ResolvedEvalFile {
  std::optional<std::uint64_t> bytes;
  std::string path;
  std::string status;
  std::optional<std::string> setup_path;
  std::optional<std::string> content;
};

struct EvalFileCandidate {
  std::string path;
  std::optional<std::string> setup_path;
  std::vector<std::string> reasons;
  bool include_by_default = false;
  std::string status;
  std::optional<std::uint64_t> bytes;

  friend bool operator==(const EvalFileCandidate&, const EvalFileCandidate&) = default;
};

struct EvalToolExpectation {
  std::string tool;
  std::optional<std::string> args_regex;

  friend bool operator==(const EvalToolExpectation&, const EvalToolExpectation&) = default;
};

// A draft regression case made of one recorded response, which a developer
// completes by hand.
struct EvalCaptureDraft {
  std::string id;
  std::string description;
  std::string user_message;  // the case's one message, role "user"
  std::vector<EvalFileCandidate> file_candidates;
  std::vector<EvalToolExpectation> trajectory_tools;
  std::string response_text;
  std::string yaml;  // the case as YAML; empty when it could not be written
};

inline constexpr std::string_view kDraftDescription =
    "Draft eval captured from a dev-mode conversation turn.";

// Files inlined into the case's setup are at most this large.
inline constexpr std::size_t kInlineLimit = 32768;

// The draft of the chosen response, or the invalid-params errors "no
// recorded trajectory for response index <n>" and "selected trajectory has
// no user message".
std::expected<EvalCaptureDraft, base::Error> draft_for_response(
    const protocol::ThreadId& thread_id, Items items, std::uint64_t response_index,
    const std::vector<ResolvedEvalFile>& resolved);

// The draft as the request server answers it: members in byte order of
// their keys, "args_regex" null and "setupPath" null when absent, "bytes"
// left out when there is no size.
nlohmann::json to_json(const EvalCaptureDraft& draft);

}  // namespace tavolen::core::eval_capture
