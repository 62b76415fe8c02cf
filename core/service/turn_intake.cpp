/*
 * Settles details of an incoming turn: the active space, the task goal being edited and a
 * provisional title. The two lookups answer nullopt both for a missing component and for a
 * failure, logging a failed store read or a rejected path, so neither stops the turn. The title
 * depends on the text alone.
 */
#include "core/service/turn_intake.h"

#include "base/log.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "core/spaces/space_store.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::service {

namespace {

constexpr std::size_t kFirstLineTitleChars = 60;

}  // namespace

std::optional<std::string> active_space_slug(const TavolenService& service) {
  if (!service.spaces()) return std::nullopt;
  auto stored = spaces::SpaceStore(service.db()).select_active_space();
  if (!stored) {
    base::log().warn("active-space lookup failed; filing this turn global error={}",
                     stored.error().to_string());
    return std::nullopt;
  }
  // The result wraps an optional slug; an absent slug and an empty one both mean no active space.
  if (!*stored || (*stored)->empty()) return std::nullopt;
  return *stored;
}

std::optional<std::string> captured_task_goal_editing_path(const TavolenService& service) {
  if (!service.ui_context()) return std::nullopt;
  auto reported = service.ui_context()->task_goal_editing_path();
  if (!reported) return std::nullopt;
  const auto& workspace = service.components().workspace;
  if (!workspace) return std::nullopt;
  const auto state = workspace->read();
  auto resolved = state.resolve_task_goal_target(*reported);
  if (!resolved) {
    base::log().warn(
        "rejecting a task-goal-editing path outside every allowed root's .tavolen/tasks; running "
        "the turn as a normal one path={}",
        *reported);
    return std::nullopt;
  }
  // Returns the path as the workspace resolved it, not as the UI reported it.
  return base::to_lossy_utf8(resolved->native());
}

// Cuts the trimmed first line to 60 UTF-8 sequences, not bytes, so 70 two-byte letters give a
// title of 120 bytes. A blank first line gives "New conversation" even when later lines hold text.
std::string provisional_topic_title(std::string_view text) {
  auto line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = base::trim_white_space(line);
  std::size_t at = 0;
  for (std::size_t n = 0; n < kFirstLineTitleChars && at < line.size(); ++n) {
    const auto length = base::utf8_sequence_length(line, at);
    // A length of 0 still advances one byte, so the loop cannot stall.
    at += length == 0 ? 1 : length;
  }
  std::string title(line.substr(0, at));
  return title.empty() ? "New conversation" : title;
}

}  // namespace tavolen::core::service
