/*
 * Carries out an approved proposal by writing to the part of the vault that its kind names. The
 * entry point picks a writer from the kind and from the targets the caller supplied. The writers
 * read the JSON payload leniently, so a missing text member becomes empty, and they turn core
 * errors into JSON-RPC errors. Skills, workflows and spaces get their folder name from the
 * proposal's name through one shared slug function.
 */
#include "core/approval_queue/proposals.h"

#include <unicode/unistr.h>

#include <utility>

#include "base/wall_clock.h"
#include "base/white_space.h"
#include "core/error.h"
#include "core/memory/core_memory.h"
#include "core/vault/vault.h"

namespace tavolen::core::approval_queue {

using nlohmann::json;

namespace {

using Applied = std::expected<void, jsonrpc::JsonRpcErrorObject>;

// A payload member read as text: a missing or non-string member is empty.
std::string text_member(const json& payload, const char* name) {
  if (!payload.is_object()) return {};
  const auto found = payload.find(name);
  if (found == payload.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// Two names lead to one slot: agent_persona is stored with the preferences. An unknown name gives
// no slot, which the caller treats as nothing to do.
std::optional<memory::CoreSlot> core_slot(std::string_view slot) {
  if (slot == "identity") return memory::CoreSlot::Identity;
  if (slot == "preferences" || slot == "agent_persona") return memory::CoreSlot::Preferences;
  if (slot == "pinned_context") return memory::CoreSlot::PinnedContext;
  return std::nullopt;
}

const std::string& slot_text(const memory::CoreMemory& memory, memory::CoreSlot slot) {
  switch (slot) {
    case memory::CoreSlot::Identity:
      return memory.identity;
    case memory::CoreSlot::Preferences:
      return memory.preferences;
    case memory::CoreSlot::PinnedContext:
      // Leaves the switch for the return below, so the function also ends in a return for a value
      // outside the enum.
      break;
  }
  return memory.pinned_context;
}

Applied failed(const Error& error) { return std::unexpected(to_error_object(error)); }

Applied append_to_core_memory(const std::filesystem::path& vault_root, memory::CoreSlot slot,
                              const json& payload) {
  // The whole memory is loaded first because save is given the whole object; the slots not touched
  // here must keep their text.
  auto memory = memory::CoreMemory::load(vault::profile_path_of(vault_root));
  if (!memory) return failed(memory.error());
  const std::string addition = proposal_addition(payload);
  const std::string current(base::trim_trailing_white_space(slot_text(*memory, slot)));
  // A stored "a\n" with the addition "b" becomes "a\nb": the old trailing white space is trimmed,
  // so no blank line builds up. An empty slot takes the addition without a leading line break.
  memory->set(slot, current.empty() ? addition : current + "\n" + addition);
  if (auto saved = memory::CoreMemory::save(vault_root, *memory, base::wall_clock_ms()); !saved) {
    return failed(saved.error());
  }
  return {};
}

Applied refuse_unnamed(std::string_view kind) {
  return std::unexpected(jsonrpc::JsonRpcErrorObject::invalid_params(
      "cannot apply " + std::string(kind) +
      ": its name has no letter or digit to name its folder"));
}

Applied write_skill(const skills::SkillsManager& skills, const json& payload) {
  const std::string name = text_member(payload, "name");
  const std::string slug = proposal_slug(name);
  // A name such as "!!!" has no usable character and gives an empty slug, so it is refused before
  // anything is written.
  if (slug.empty()) return refuse_unnamed("skill_proposal");
  auto written =
      skills.write(slug, name, text_member(payload, "description"), text_member(payload, "body"));
  if (!written) return failed(written.error());
  return {};
}

// The trigger is copied as given (any JSON), {"kind": "manual"} when absent.
Applied write_workflow(const workflows::WorkflowsManager& workflows, const json& payload) {
  const std::string name = text_member(payload, "name");
  const std::string slug = proposal_slug(name);
  if (slug.empty()) return refuse_unnamed("workflow_proposal");
  // A payload that is not an object has no trigger, so the end iterator stands for absent in both
  // cases.
  const auto trigger = payload.is_object() ? payload.find("trigger") : payload.end();
  auto written = workflows.write(slug, name, text_member(payload, "body"),
                                 trigger != payload.end() ? *trigger : default_workflow_trigger());
  if (!written) return failed(written.error());
  return {};
}

Applied create_space(const spaces::SpacesManager& spaces, const json& payload) {
  const std::string name = text_member(payload, "name");
  const std::string goal = text_member(payload, "goal");
  // An empty goal is passed as no goal. The view refers to the local string, which outlives the
  // call.
  auto created = spaces.create(proposal_slug(name), name,
                               goal.empty() ? std::nullopt : std::optional<std::string_view>(goal));
  if (!created) return failed(created.error());
  return {};
}

}  // namespace

// Builds a folder name from ASCII letters and digits, with one dash for each run of other
// characters between them. For example, " My Skill -- v2!" gives "my-skill-v2". Bytes of non-ASCII
// letters are not kept either, so "Café 1" gives "caf-1".
std::string proposal_slug(std::string_view name) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(base::trim_white_space(name)).toLower().toUTF8String(lowered);
  std::string slug;
  bool dash = false;
  for (const char c : lowered) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      // Only notes that a dash is due. It is written when the next kept character arrives, so a
      // slug never ends with a dash, and none is due while the slug is still empty.
      dash = !slug.empty();
      continue;
    }
    if (dash) slug += '-';
    dash = false;
    slug += c;
  }
  return slug;
}

std::string proposal_addition(const json& payload) { return text_member(payload, "addition"); }

json default_workflow_trigger() { return json{{"kind", "manual"}}; }

// A kind that is unknown or whose target is absent succeeds without writing anything, so success
// alone does not prove that something was stored.
Applied apply_proposal(const ProposalTargets& targets, std::string_view kind, const json& payload) {
  if (kind == "core_diff") {
    const auto slot = core_slot(text_member(payload, "slot"));
    if (!slot || !targets.vault_root) return {};
    return append_to_core_memory(*targets.vault_root, *slot, payload);
  }
  if (kind == "skill_proposal" && targets.skills) return write_skill(*targets.skills, payload);
  if (kind == "workflow_proposal" && targets.workflows) {
    return write_workflow(*targets.workflows, payload);
  }
  if (kind == "project_proposal" && targets.spaces) return create_space(*targets.spaces, payload);
  return {};
}

}  // namespace tavolen::core::approval_queue
