/*
 * Walks the tool calls and results of one response in transcript order and gathers, for each path,
 * why the file counts as evidence and the text it was last read to hold. A call adds its reasons
 * at once, whatever its result turns out to be; a read also parks its path under the tool-use id,
 * so that the result can be matched back to it. A result that comes before its call is therefore
 * dropped. Paths are compared as written, so "a.md" and "./a.md" give two rows.
 */
#include "core/eval_capture/file_evidence.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "apply-patch/parse_patch.h"
#include "core/tool_catalogue/tool_catalogue.h"

namespace tavolen::core::eval_capture {

namespace {

using rollout::RolloutItem;

// State of one walk. A path gets into `read_content` only by way of `pending_reads`, and is parked
// there after its reason was added, so rows built from the keys of `reasons` miss no content.
struct Evidence {
  std::map<std::string, std::vector<std::string>> reasons;  // std::less: byte order
  std::map<std::string, std::string> pending_reads;         // tool-use id -> path
  std::map<std::string, std::string> read_content;          // path -> latest content

  void add(const std::string& path, std::string_view reason) {
    auto& list = reasons[path];
    // A file read twice by fs_read keeps one "read by fs_read"; a later write adds a second reason
    // behind it.
    if (std::ranges::find(list, reason) == list.end()) list.emplace_back(reason);
  }
};

// The pointer reaches into `input` and must not outlive it. A missing member, one that is not a
// string and an `input` that is no object all give null.
const std::string* text_member(const nlohmann::json& input, const char* name) {
  const auto found = input.find(name);
  return found != input.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                    : nullptr;
}

// What a call does with the files it names, by the work its tool's spec
// gives it.
enum class FileTouch { kNone, kRead, kListed, kWritten, kPatched };

// Transcripts may hold calls of the file-tree listing tool, which has no
// spec of its own.
constexpr std::string_view kListingTool = "fs_tree";

FileTouch touch_of(const std::string& tool) {
  const tools::ToolRouting routing = tool_catalogue::builtin_routing(tool);
  if (const auto* work = std::get_if<tools::WorkspaceWork>(&routing.work)) {
    switch (*work) {
      case tools::WorkspaceWork::ReadFile:
        return FileTouch::kRead;
      case tools::WorkspaceWork::WriteFile:
        return FileTouch::kWritten;
      case tools::WorkspaceWork::PatchFiles:
        return FileTouch::kPatched;
      case tools::WorkspaceWork::ShellCommand:
        return FileTouch::kNone;
    }
  }
  return tool == kListingTool ? FileTouch::kListed : FileTouch::kNone;
}

// The evidence reason names the tool: "read by fs_read".
std::string reason_of(FileTouch touch, const std::string& tool) {
  switch (touch) {
    case FileTouch::kRead:
      return "read by " + tool;
    case FileTouch::kListed:
      return "listed by " + tool;
    case FileTouch::kWritten:
      return "written by " + tool;
    case FileTouch::kPatched:
      return "changed by " + tool;
    case FileTouch::kNone:
      break;
  }
  return {};
}

void note_call(Evidence& evidence, const RolloutItem::ToolCall& call) {
  if (!call.input.is_object()) return;
  const FileTouch touch = touch_of(call.name);
  if (touch == FileTouch::kNone) return;
  const std::string reason = reason_of(touch, call.name);
  if (touch == FileTouch::kPatched) {
    const std::string* patch = text_member(call.input, "patch");
    if (!patch) return;
    // A patch that does not parse names no files and leaves no evidence; one that changes two
    // files gives both the same reason.
    auto changes = apply_patch::parse_patch(*patch);
    if (!changes) return;
    for (const auto& change : *changes) evidence.add(change.path(), reason);
    return;
  }
  const std::string* path = text_member(call.input, "path");
  if (!path) return;
  evidence.add(*path, reason);
  // Listings and writes do not wait for a result, since their output is not the file's text.
  if (touch == FileTouch::kRead) evidence.pending_reads[call.tool_use_id] = *path;
}

// An fs_read answers its file's text as {"content": ...}; any other result
// text is taken whole.
std::string read_result_text(const std::string& result) {
  // With exceptions off, text that is not JSON parses to a discarded value, which is no object, so
  // it falls through to the whole result.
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
  // Later results overwrite earlier ones, while a failed read returned above and so leaves the
  // last good text standing.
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
      // Moving out is fine because the map holds a path once, so no later row asks for this text.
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
