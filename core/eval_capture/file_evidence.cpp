#include "core/eval_capture/file_evidence.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <variant>

#include "apply-patch/parse_patch.h"

namespace tavolen::core::eval_capture {

namespace {

using rollout::RolloutItem;

struct Evidence {
  std::map<std::string, std::vector<std::string>> reasons;  // std::less: byte order
  std::map<std::string, std::string> pending_reads;         // tool-use id -> path
  std::map<std::string, std::string> read_content;          // path -> latest content

  void add(const std::string& path, std::string_view reason) {
    auto& list = reasons[path];
    if (std::ranges::find(list, reason) == list.end()) list.emplace_back(reason);
  }
};

const std::string* text_member(const nlohmann::json& input, const char* name) {
  const auto found = input.find(name);
  return found != input.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                    : nullptr;
}

void note_call(Evidence& evidence, const RolloutItem::ToolCall& call) {
  if (!call.input.is_object()) return;
  if (call.name == "apply_patch") {
    const std::string* patch = text_member(call.input, "patch");
    if (!patch) return;
    auto changes = apply_patch::parse_patch(*patch);
    if (!changes) return;
    for (const auto& change : *changes) evidence.add(change.path(), "changed by apply_patch");
    return;
  }
  static constexpr std::pair<std::string_view, std::string_view> kPathTools[] = {
      {"fs_tree", "listed by fs_tree"},
      {"fs_write", "written by fs_write"},
      {"fs_read", "read by fs_read"},
  };
  for (const auto& [tool, reason] : kPathTools) {
    if (call.name != tool) continue;
    const std::string* path = text_member(call.input, "path");
    if (!path) return;
    evidence.add(*path, reason);
    if (tool == "fs_read") evidence.pending_reads[call.tool_use_id] = *path;
    return;
  }
}

// An fs_read answers its file's text as {"content": ...}; any other result
// text is taken whole.
std::string read_result_text(const std::string& result) {
  auto parsed = nlohmann::json::parse(result, nullptr, false);
  if (parsed.is_object()) {
    if (const std::string* content = text_member(parsed, "content")) return *content;
  }
  return result;
}

void note_result(Evidence& evidence, const RolloutItem::ToolResult& result) {
  if (result.is_error) return;
  const auto pending = evidence.pending_reads.find(result.tool_use_id);
  if (pending == evidence.pending_reads.end()) return;
  evidence.read_content[pending->second] = read_result_text(result.content);
}

}  // namespace

std::vector<FileEvidenceRow> collect_file_evidence(Items trajectory) {
  Evidence evidence;
  for (const RolloutItem& item : trajectory) {
    if (const auto* call = std::get_if<RolloutItem::ToolCall>(&item.value)) {
      note_call(evidence, *call);
    } else if (const auto* result = std::get_if<RolloutItem::ToolResult>(&item.value)) {
      note_result(evidence, *result);
    }
  }
  std::vector<FileEvidenceRow> rows;
  rows.reserve(evidence.reasons.size());
  for (auto& [path, reasons] : evidence.reasons) {
    FileEvidenceRow row{path, std::move(reasons), std::nullopt};
    if (auto read = evidence.read_content.find(path); read != evidence.read_content.end()) {
      row.content = std::move(read->second);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<std::vector<FileEvidenceRow>, base::Error> file_evidence_for_response(
    Items items, std::uint64_t response_index) {
  auto trajectory = select_trajectory(items, response_index);
  if (!trajectory) return std::unexpected(std::move(trajectory).error());
  return collect_file_evidence(*trajectory);
}

}  // namespace tavolen::core::eval_capture
