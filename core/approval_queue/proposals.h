#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/skills/skills_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/workflows/workflows_manager.h"
#include "jsonrpc/error_object.h"

// What an approved proposal of the approval queue does: a skill or a
// workflow is written, a space created, a line added to the user's core
// memory.
namespace tavolen::core::approval_queue {

// Where approved proposals land; each may be absent, and a proposal whose
// target is absent is approved without effect.
struct ProposalTargets {
  std::optional<std::filesystem::path> vault_root{};  // core_diff (the profile)
  std::shared_ptr<const skills::SkillsManager> skills{};
  std::shared_ptr<const spaces::SpacesManager> spaces{};
  std::shared_ptr<const workflows::WorkflowsManager> workflows{};
};

// Carries out an approved proposal of `kind` with its (possibly edited)
// payload: "skill_proposal", "workflow_proposal", "project_proposal",
// "core_diff"; other kinds ("tool_call", unknown ones) change nothing. A
// skill or workflow whose name gives no slug is refused (-32602) without
// writing anything.
std::expected<void, jsonrpc::JsonRpcErrorObject> apply_proposal(const ProposalTargets& targets,
                                                                std::string_view kind,
                                                                const nlohmann::json& payload);

// The folder name of a proposal's name: trimmed, lower-cased (Unicode), each
// character other than an ASCII letter or digit a "-", runs of "-" as one,
// none at the ends. " Weekly Review, 2nd edition! " gives
// "weekly-review-2nd-edition"; "Café au lait" gives "caf-au-lait".
std::string proposal_slug(std::string_view name);

// The payload's "addition" text; empty when missing or not a string.
std::string proposal_addition(const nlohmann::json& payload);

// {"kind": "manual"}: the trigger of a workflow proposal that names none.
nlohmann::json default_workflow_trigger();

}  // namespace tavolen::core::approval_queue
