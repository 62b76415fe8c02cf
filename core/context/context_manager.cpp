/*
 * Seeds a turn's list of context fragments and turns it into tagged text blocks. The defaults put
 * one fragment under each of four markers, register_fragment swaps one out by marker, and
 * collect_external_blocks asks each fragment in turn for its body. List order is output order, so
 * a replacement renders after the fragments that stayed.
 */
#include "core/context/context_manager.h"

#include <algorithm>

#include "core/context/fragments.h"

namespace tavolen::core::context {

ContextManager ContextManager::with_default_fragments(const std::filesystem::path& cwd,
                                                      std::optional<std::string> turn_text) {
  ContextManager manager;
  manager.turn_text_ = std::move(turn_text);
  manager.fragments_.push_back(std::make_unique<EnvironmentFragment>(cwd));
  manager.fragments_.push_back(std::make_unique<CoreMemoryFragment>(std::nullopt));
  manager.fragments_.push_back(
      std::make_unique<RecentEpisodicFragment>(std::vector<std::string>{}));
  manager.fragments_.push_back(std::make_unique<PermissionProfileFragment>("read-only"));
  return manager;
}

void ContextManager::register_fragment(std::unique_ptr<ContextualUserFragment> fragment) {
  const std::string marker(fragment->marker());
  // Erasing comes before the append, or the new fragment would match its own marker and be erased
  // too. The pointer must not be null, since its marker is read first.
  std::erase_if(fragments_, [&](const auto& held) { return held->marker() == marker; });
  fragments_.push_back(std::move(fragment));
}

std::vector<std::string> collect_external_blocks(const ContextManager& manager) {
  std::vector<std::string> blocks;
  for (const auto& fragment : manager.fragments()) {
    // The result is held, not asked for twice: a body is computed at each call and may read a
    // file.
    const auto body = fragment->body();
    if (!body) continue;
    const std::string marker(fragment->marker());
    std::string block;
    block.append("<external_").append(marker).append(">\n").append(*body);
    block.append("\n</external_").append(marker).append(">");
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace tavolen::core::context
