/*
 * Assembles the messages and system text for one turn. Fragments are registered with a context
 * manager first; the blocks collected from it open a new user message, the input closes that
 * message, and the whole follows the converted history.
 */
#include "core/service/turn_context.h"

#include <filesystem>
#include <memory>

#include "core/context/context_manager.h"
#include "core/context/fragments.h"
#include "core/tools/tool_dispatcher.h"
#include "core/turns/turn_relay.h"
#include "core/vault/vault.h"

namespace tavolen::core::service {

AssembledContext assemble_turn_context(const TavolenService& service,
                                       const std::vector<rollout::RolloutItem>& history,
                                       const std::string& input,
                                       const std::optional<std::string>& /*thread_id*/) {
  // The error-code overload does not throw: on failure cwd is the empty path and assembly goes on.
  std::error_code ignored;
  auto cwd = std::filesystem::current_path(ignored);
  auto manager = context::ContextManager::with_default_fragments(cwd, std::nullopt);
  // Without a vault root there is no profile path to build, so this fragment is left out.
  if (service.vault_root()) {
    manager.register_fragment(std::make_unique<context::CoreMemoryFragment>(
        *service.vault_root() / vault::kLayoutDirName / "profile.md"));
  }
  if (service.tools()) {
    manager.register_fragment(std::make_unique<context::PermissionProfileFragment>(
        service.tools()->permission_context_body()));
  }
  AssembledContext context{turns::history_messages(history),
                           service.turn_context().base_instructions};
  model_client::Message turn{model_client::Role::User, {}};
  // Collect only after both registrations above, or their fragments would be missing from the
  // turn.
  for (auto& block : context::collect_external_blocks(manager)) {
    turn.content.emplace_back(model_client::block::Text{std::move(block)});
  }
  turn.content.emplace_back(model_client::block::Text{input});
  context.messages.push_back(std::move(turn));
  return context;
}

}  // namespace tavolen::core::service
