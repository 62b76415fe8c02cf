#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/workspace/workspace_state.h"

// Building lines of context texts, one per item, in input order.
namespace tavolen::core::lists {

// "- [ ] {goal}" per goal.
std::vector<std::string> collect_goal_checklist_lines(const std::vector<std::string>& goals);

// "- {item}" per item.
std::vector<std::string> collect_bullet_lines(const std::vector<std::string>& items);

// "- from {actor}: {text}" per queued (actor, text) message.
std::vector<std::string> collect_actor_message_lines(
    const std::vector<std::pair<std::string, std::string>>& messages);

// "- {name}: {description}" per (name, description) widget kind.
std::vector<std::string> collect_widget_catalog_lines(
    const std::vector<std::pair<std::string, std::string>>& kinds);

// One line per item made by `render`; an item it makes no line for is skipped.
template <class Item, class Render>
std::vector<std::string> collect_rendered_lines(const std::vector<Item>& items, Render render) {
  std::vector<std::string> lines;
  lines.reserve(4);
  for (const Item& item : items) {
    if (std::optional<std::string> line = render(item)) lines.push_back(std::move(*line));
  }
  return lines;
}

// A named source of extra context text for a model request.
struct ExternalContextProvider {
  std::string name;
  std::function<std::optional<std::string>()> text;
};

// "\n<external_{name}>\n{text}\n</external_{name}>" per provider that has a
// text, asked in order.
std::vector<std::string> collect_external_blocks(
    const std::vector<ExternalContextProvider>& providers);

// The display form of each path in the workspace.
std::vector<std::string> collect_display_paths(const workspace::WorkspaceState& state,
                                               const std::vector<std::filesystem::path>& paths);

}  // namespace tavolen::core::lists
