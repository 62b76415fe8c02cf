#pragma once

// The turn machinery as the sub-agents are still handed it: with the
// components they reach by name, until they take a Deps record of their own
// as the other features do. Only the sub-agents, and the composition root
// that builds their Deps, know this type.
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "core/agents/agent_registry.h"
#include "core/config/config.h"
#include "core/projects/projects_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/threads/thread_store.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/workflows/workflows_manager.h"

namespace tavolen::core::turn_machinery {

// The components the sub-agents and their tests read through the service.
struct SubAgentComponents {
  std::optional<std::filesystem::path> vault_root{};
  std::optional<config::Config> config{};
  std::shared_ptr<threads::ThreadStore> threads{};
  std::shared_ptr<spaces::SpacesManager> spaces{};
  std::shared_ptr<projects::ProjectsManager> projects{};
  std::shared_ptr<agents::SharedAgentRegistry> agents{};
  std::shared_ptr<workflows::WorkflowsManager> workflows{};
};

class TavolenService : public TurnMachinery {
 public:
  TavolenService(SubAgentComponents components, TurnSources sources,
                 std::shared_ptr<model_client::ProviderClient> provider, const storage::Db& db,
                 TurnDefaults turn_context)
      : TurnMachinery(std::move(sources), std::move(provider), db, std::move(turn_context)),
        components_(std::move(components)) {}

  const SubAgentComponents& components() const { return components_; }

 private:
  SubAgentComponents components_;
};

}  // namespace tavolen::core::turn_machinery
