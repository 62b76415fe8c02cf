/*
 * Turns one recorded response into a draft regression case, held both as fields and as a YAML
 * document. draft_for_response picks the trajectory, fills the draft from its messages and tool
 * calls, and joins its file evidence with the caller's resolved files by path. The YAML is written
 * last, from the finished fields, and leaves out the setup and expect sections when they would be
 * empty. to_json gives the same draft as a JSON object.
 */
#include "core/eval_capture/eval_draft.h"

#include <algorithm>
#include <map>
#include <variant>

#include "core/eval_capture/case_id.h"
#include "core/eval_capture/file_evidence.h"
#include "core/lists/text_pieces.h"
#include "core/yaml/yaml_value.h"

namespace tavolen::core::eval_capture {

namespace {

using rollout::RolloutItem;
using yaml::YamlMapping;
using yaml::YamlSequence;
using yaml::YamlValue;

// The pointer refers to text inside the recorded items, so it must not outlive them; null means
// that the run holds no user message.
const std::string* first_user_message(Items trajectory) {
  for (const RolloutItem& item : trajectory) {
    if (const auto* user = std::get_if<RolloutItem::UserMessage>(&item.value)) {
      return &user->content;
    }
  }
  return nullptr;
}

// The pieces are joined with nothing between them, so their own spacing counts: "two " and "and
// more" give "two and more".
std::string response_text_of(Items trajectory) {
  std::string text;
  for (const RolloutItem& item : trajectory) {
    if (const auto* reply = std::get_if<RolloutItem::AssistantMessage>(&item.value)) {
      text += reply->content;
    }
  }
  return text;
}

// Each tool used, with the path it was given as a pattern; a pair seen
// before is dropped.
std::vector<EvalToolExpectation> tool_expectations(Items trajectory) {
  std::vector<EvalToolExpectation> tools;
  for (const RolloutItem& item : trajectory) {
    const auto* call = std::get_if<RolloutItem::ToolCall>(&item.value);
    if (!call) continue;
    EvalToolExpectation expectation{call->name, std::nullopt};
    // Input that is no object, or a path that is no string, still counts as a use of the tool but
    // sets no pattern.
    if (call->input.is_object()) {
      const auto path = call->input.find("path");
      if (path != call->input.end() && path->is_string()) {
        expectation.args_regex = escape_regex(path->get<std::string>());
      }
    }
    // Name and pattern are compared together, so reads of two files stay apart while two shell_run
    // calls without a path become one. The first use sets the order.
    if (std::ranges::find(tools, expectation) == tools.end()) tools.push_back(expectation);
  }
  return tools;
}

// Both include_by_default and the setup files rest on this test; if they used different ones, the
// flag and the YAML could disagree.
bool inlinable(const ResolvedEvalFile& file) {
  return file.setup_path && file.content && file.content->size() <= kInlineLimit;
}

std::vector<EvalFileCandidate> file_candidates(const std::vector<FileEvidenceRow>& rows,
                                               const std::vector<ResolvedEvalFile>& resolved) {
  std::vector<EvalFileCandidate> candidates;
  candidates.reserve(rows.size());
  for (const FileEvidenceRow& row : rows) {
    EvalFileCandidate candidate{row.path, std::nullopt,   row.reasons,
                                false,    "not resolved", std::nullopt};
    // The path must match the text of the evidence row exactly. A row without a match keeps "not
    // resolved" and isn't included.
    const auto match = std::ranges::find(resolved, row.path, &ResolvedEvalFile::path);
    if (match != resolved.end()) {
      candidate.setup_path = match->setup_path;
      candidate.status = match->status;
      candidate.bytes = match->bytes;
      candidate.include_by_default = inlinable(*match);
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

// Setup path -> content of the files to inline; the later of two alike wins.
std::map<std::string, std::string> setup_files(const std::vector<ResolvedEvalFile>& resolved) {
  std::map<std::string, std::string> files;
  for (const ResolvedEvalFile& file : resolved) {
    if (file.setup_path && file.content && inlinable(file)) files[*file.setup_path] = *file.content;
  }
  return files;
}

// The first eight words of the response, joined by single blanks; any
// Unicode white space separates words.
std::optional<std::string> response_phrase(const std::string& response) {
  constexpr std::size_t kPhraseWords = 8;
  const auto words = lists::collect_split_pieces(response);
  // White space alone yields no pieces, and then the case expects no phrase.
  if (words.empty()) return std::nullopt;
  std::string phrase;
  for (std::size_t i = 0; i < std::min(words.size(), kPhraseWords); ++i) {
    if (i > 0) phrase += ' ';
    phrase += words[i];
  }
  return phrase;
}

YamlValue mapping_value(YamlMapping mapping) {
  return YamlValue(YamlValue::Data(std::move(mapping)));
}
YamlValue sequence_value(YamlSequence sequence) {
  return YamlValue(YamlValue::Data(std::move(sequence)));
}

std::optional<YamlValue> expect_section(const std::vector<EvalToolExpectation>& tools,
                                        const std::optional<std::string>& phrase) {
  YamlMapping expect;
  if (!tools.empty()) {
    YamlSequence required;
    for (const auto& tool : tools) {
      YamlMapping step;
      step.insert_or_assign("tool", YamlValue::text(tool.tool));
      // Without a pattern the key is left out, so the step names just the tool.
      if (tool.args_regex) step.insert_or_assign("args_regex", YamlValue::text(*tool.args_regex));
      required.push_back(mapping_value(std::move(step)));
    }
    YamlMapping trajectory;
    trajectory.insert_or_assign("required", sequence_value(std::move(required)));
    expect.insert_or_assign("trajectory", mapping_value(std::move(trajectory)));
  }
  if (phrase) {
    YamlMapping response;
    response.insert_or_assign("contains", sequence_value({YamlValue::text(*phrase)}));
    expect.insert_or_assign("response", mapping_value(std::move(response)));
  }
  // With neither tools nor a phrase the whole section is dropped, not written as an empty mapping.
  if (expect.empty()) return std::nullopt;
  return mapping_value(std::move(expect));
}

std::string case_yaml(const EvalCaptureDraft& draft,
                      const std::map<std::string, std::string>& files,
                      const std::optional<std::string>& phrase) {
  YamlMapping document;
  // The keys appear in the written case in the order they are inserted here.
  document.insert_or_assign("id", YamlValue::text(draft.id));
  document.insert_or_assign("description", YamlValue::text(draft.description));
  document.insert_or_assign("tests", YamlValue::text("TODO: describe the behavior under test."));
  YamlMapping message;
  message.insert_or_assign("role", YamlValue::text("user"));
  message.insert_or_assign("content", YamlValue::text(draft.user_message));
  document.insert_or_assign("messages", sequence_value({mapping_value(std::move(message))}));
  if (!files.empty()) {
    YamlMapping inlined;
    // std::map hands the paths out sorted, so the YAML lists the files by path and not in the
    // order they were resolved.
    for (const auto& [path, content] : files)
      inlined.insert_or_assign(path, YamlValue::text(content));
    YamlMapping setup;
    setup.insert_or_assign("files", mapping_value(std::move(inlined)));
    document.insert_or_assign("setup", mapping_value(std::move(setup)));
  }
  if (auto expect = expect_section(draft.trajectory_tools, phrase)) {
    document.insert_or_assign("expect", std::move(*expect));
  }
  auto written = yaml::yaml_to_string(document);
  // A document that can't be written leaves this text empty; the draft itself still succeeds.
  return written ? std::move(*written) : std::string();
}

}  // namespace

std::expected<EvalCaptureDraft, base::Error> draft_for_response(
    const protocol::ThreadId& thread_id, Items items, std::uint64_t response_index,
    const std::vector<ResolvedEvalFile>& resolved) {
  auto trajectory = select_trajectory(items, response_index);
  if (!trajectory) return std::unexpected(std::move(trajectory).error());
  const std::string* user_message = first_user_message(*trajectory);
  // The id and the message of the case both come from the user message, so a run of assistant text
  // recorded before the first one is refused.
  if (!user_message) {
    return std::unexpected(base::Error::with_text(base::Error::Kind::InvalidParams,
                                                  "selected trajectory has no user message"));
  }
  EvalCaptureDraft draft;
  draft.id = case_id(*user_message, thread_id, response_index);
  draft.description = kDraftDescription;
  draft.user_message = *user_message;
  draft.response_text = response_text_of(*trajectory);
  draft.trajectory_tools = tool_expectations(*trajectory);
  draft.file_candidates = file_candidates(collect_file_evidence(*trajectory), resolved);
  // This comes last because case_yaml reads the id, description, user message and tools already
  // set on the draft.
  draft.yaml = case_yaml(draft, setup_files(resolved), response_phrase(draft.response_text));
  return draft;
}

// An absent setupPath or args_regex is written as null, whereas bytes is left out when unknown, so
// a reader has to handle both forms.
nlohmann::json to_json(const EvalCaptureDraft& draft) {
  nlohmann::json candidates = nlohmann::json::array();
  for (const auto& candidate : draft.file_candidates) {
    nlohmann::json entry{
        {"path", candidate.path},
        {"setupPath", candidate.setup_path ? nlohmann::json(*candidate.setup_path) : nullptr},
        {"reasons", candidate.reasons},
        {"includeByDefault", candidate.include_by_default},
        {"status", candidate.status},
    };
    if (candidate.bytes) entry["bytes"] = *candidate.bytes;
    candidates.push_back(std::move(entry));
  }
  nlohmann::json tools = nlohmann::json::array();
  for (const auto& tool : draft.trajectory_tools) {
    tools.push_back({{"tool", tool.tool},
                     {"args_regex", tool.args_regex ? nlohmann::json(*tool.args_regex) : nullptr}});
  }
  return {
      {"id", draft.id},
      {"description", draft.description},
      {"messages", nlohmann::json::array({{{"role", "user"}, {"content", draft.user_message}}})},
      {"fileCandidates", std::move(candidates)},
      {"trajectoryTools", std::move(tools)},
      {"responseText", draft.response_text},
      {"yaml", draft.yaml},
  };
}

}  // namespace tavolen::core::eval_capture
