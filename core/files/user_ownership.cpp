/*
 * Keeps the record of which file the user owns in step with the active editor. The editor's
 * reported path goes through the path guard, the result is checked for being a shared file the
 * agents manage, and the registry is then updated. take_file() claims a file outright, while
 * sync_active_file() gives back the rest and claims only what is free.
 */
#include "core/files/user_ownership.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/file.h"
#include "core/markdown.h"
#include "core/resources/resource_id.h"
#include "core/resources/user_take.h"
#include "core/skills/yaml_to_json.h"
#include "protocol/ids.h"

namespace tavolen::core::files {
namespace {

namespace fs = std::filesystem;
using resources::ResourceId;
using resources::ResourceKind;

// Whole components are compared, at any depth: "a/.tavolen/b.md" matches, "a/x.tavolen/b.md" does
// not.
bool has_layout_component(const fs::path& path) {
  for (const auto& part : path) {
    if (part == ".tavolen") return true;
  }
  return false;
}

}  // namespace

std::optional<fs::path> UserOwnership::active_editor_file() const {
  if (!interface_context) return std::nullopt;
  const auto reported = interface_context->active_editor_path();
  if (!reported || reported->empty()) return std::nullopt;
  auto resolved = guard.resolve(*reported);
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

bool UserOwnership::is_active_editor_file(const fs::path& path) const {
  const auto active = active_editor_file();
  if (!active) return false;
  // path equality compares component by component, so "a//b" is "a/b".
  return active->native() == path.native() || *active == path;
}

bool UserOwnership::is_shared_agent_managed(const fs::path& path, std::string_view content) {
  // The path is tested first, so text outside such a folder is never parsed as YAML.
  if (!has_layout_component(path)) return false;
  const auto split = markdown::split_frontmatter(content);
  if (!split.frontmatter) return false;
  YAML::Node document;
  try {
    document = YAML::Load(*split.frontmatter);
  } catch (const YAML::Exception&) {
    // Frontmatter that does not parse counts as not managed instead of failing the caller.
    return false;
  }
  // Read by the core schema: only the boolean true counts, not "yes" or a
  // quoted "true".
  const auto mapping = skills::yaml_to_json(document, *split.frontmatter);
  if (!mapping || !mapping->is_object()) return false;
  const auto flag = mapping->find("agent_managed");
  return flag != mapping->end() && flag->is_boolean() && flag->get<bool>();
}

void UserOwnership::take_file(const fs::path& path) const {
  if (!registry) return;
  const auto id = ResourceId::for_file_path(path);
  registry->with([&](resources::ResourceRegistry& owners) {
    resources::take_for_user(owners, id, ResourceKind::File);
  });
}

void UserOwnership::sync_active_file() const {
  if (!registry) return;
  // Stays empty when no file is active or the active one is shared; the user then gives back every
  // file.
  std::optional<ResourceId> keep;
  if (const auto active = active_editor_file()) {
    bool shared = false;
    if (has_layout_component(*active)) {
      const auto content = base::read_file(*active);
      // A file that cannot be read is judged as empty text, so the sync still goes on.
      shared = is_shared_agent_managed(*active, content ? *content : std::string());
    }
    if (!shared) keep = ResourceId::for_file_path(*active);
  }
  registry->with([&](resources::ResourceRegistry& owners) {
    owners.forget_files_owned_by_except(protocol::AgentId::user(), keep);
    // An agent that already owns the active file keeps it, unlike in take_file().
    if (keep && !owners.owner(*keep)) {
      owners.record(*keep, ResourceKind::File, protocol::AgentId::user());
    }
  });
}

}  // namespace tavolen::core::files
