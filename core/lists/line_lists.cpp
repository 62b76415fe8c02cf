/*
 * Formats items as text for a model's context. Lists with a fixed line shape share one template
 * that calls a small formatter per item, so order and count carry over. External blocks have their
 * own loop, because a provider may have no text.
 */
#include "core/lists/line_lists.h"

namespace tavolen::core::lists {
namespace {

// Gives exactly one line per item, even when `make` returns an empty string, so the reserved size
// is exact.
template <class Item, class Make>
std::vector<std::string> one_line_each(const std::vector<Item>& items, Make make) {
  std::vector<std::string> lines;
  lines.reserve(items.size());
  for (const Item& item : items) lines.push_back(make(item));
  return lines;
}

}  // namespace

std::vector<std::string> collect_goal_checklist_lines(const std::vector<std::string>& goals) {
  return one_line_each(goals, [](const std::string& goal) { return "- [ ] " + goal; });
}

std::vector<std::string> collect_bullet_lines(const std::vector<std::string>& items) {
  return one_line_each(items, [](const std::string& item) { return "- " + item; });
}

std::vector<std::string> collect_actor_message_lines(
    const std::vector<std::pair<std::string, std::string>>& messages) {
  return one_line_each(messages, [](const auto& message) {
    return "- from " + message.first + ": " + message.second;
  });
}

std::vector<std::string> collect_widget_catalog_lines(
    const std::vector<std::pair<std::string, std::string>>& kinds) {
  return one_line_each(kinds,
                       [](const auto& kind) { return "- " + kind.first + ": " + kind.second; });
}

std::vector<std::string> collect_external_blocks(
    const std::vector<ExternalContextProvider>& providers) {
  std::vector<std::string> blocks;
  blocks.reserve(4);
  for (const ExternalContextProvider& provider : providers) {
    // Asked once and kept, so the check and the block use the same answer.
    const std::optional<std::string> text = provider.text();
    if (!text) continue;
    // A text that is present but empty still makes a block, with an empty line between the tags.
    blocks.push_back("\n<external_" + provider.name + ">\n" + *text + "\n</external_" +
                     provider.name + ">");
  }
  return blocks;
}

std::vector<std::string> collect_display_paths(const workspace::WorkspaceState& state,
                                               const std::vector<std::filesystem::path>& paths) {
  // Capturing the state by reference is enough, as the lambda is used only during this call.
  return one_line_each(paths, [&state](const auto& path) { return state.display_path(path); });
}

}  // namespace tavolen::core::lists
