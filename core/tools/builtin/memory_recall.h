#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/memory_store.h"
#include "core/spaces/spaces_manager.h"
#include "core/tools/tool_handler.h"

namespace tavolen::core::tools {

// How many turns a recall returns when the model names no usable "k".
inline constexpr std::size_t kDefaultRecallCount = 8;

// What one "memory_recall" call asks the memory store for.
struct RecallRequest {
  std::string query;
  std::size_t k = kDefaultRecallCount;
  memory::RecallScope scope;
};

// Reads the call's arguments: "query" (required), "k" (a non-negative
// integer, else 8) and "scope" ("this_conv" with the model's own
// "conversation_id", an object naming a "project" or a "conversation", or
// anything else for every turn). Without a "scope" the recall keeps to the
// active space and global turns; `active_space` is asked only then and
// answers none when no space is active. Fails with
// "missing string arg `query`".
std::expected<RecallRequest, std::string> read_recall_args(
    const nlohmann::json& args, const std::function<std::optional<std::string>()>& active_space);

// {"count", "markdown"}: one line per hit, or "No matching turns.".
nlohmann::json format_recall_hits(const std::vector<memory::RecallHit>& hits);

// "memory_recall": searches the episodic memory (past conversation turns).
class MemoryRecall final : public ToolHandler {
 public:
  // Without a spaces manager no space counts as active.
  MemoryRecall(std::shared_ptr<const memory::SqliteMemoryStore> memory,
               std::shared_ptr<const spaces::SpacesManager> spaces)
      : memory_(std::move(memory)), spaces_(std::move(spaces)) {}

  ToolEffect effect() const override { return ToolEffect::Read; }
  ToolResult call(const nlohmann::json& args) const override;

 private:
  std::optional<std::string> active_space() const;

  std::shared_ptr<const memory::SqliteMemoryStore> memory_;
  std::shared_ptr<const spaces::SpacesManager> spaces_;
};

}  // namespace tavolen::core::tools
