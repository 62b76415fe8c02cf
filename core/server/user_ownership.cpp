// The user's side of shared files: the file its active editor shows is the
// user's to write, and leaving it hands it back.

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/file.h"
#include "core/markdown.h"
#include "core/resources/resource_id.h"
#include "core/server/dispatcher.h"
#include "core/server/user_take.h"
#include "core/skills/yaml_to_json.h"
#include "protocol/ids.h"

namespace tavolen::core::server {
namespace {

namespace fs = std::filesystem;
using resources::ResourceId;
using resources::ResourceKind;

bool has_layout_component(const fs::path& path) {
  for (const auto& part : path) {
    if (part == ".tavolen") return true;
  }
  return false;
}

}  // namespace

void take_for_user(resources::ResourceRegistry& registry, const ResourceId& id, ResourceKind kind) {
  // The user always wins over an agent that holds the resource.
  if (!registry.set_owner(id, protocol::kUserActorId)) {
    registry.record(id, kind, protocol::kUserActorId);
  }
}

std::optional<fs::path> Dispatcher::active_editor_file() const {
  if (!ui_context_) return std::nullopt;
  const auto reported = ui_context_->active_editor_path();
  if (!reported || reported->empty()) return std::nullopt;
  auto resolved = fs_resolve(*reported);
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

bool Dispatcher::is_active_editor_file(const fs::path& path) const {
  const auto active = active_editor_file();
  if (!active) return false;
  // path equality compares component by component, so "a//b" is "a/b".
  return active->native() == path.native() || *active == path;
}

bool Dispatcher::is_shared_agent_managed(const fs::path& path, std::string_view content) {
  if (!has_layout_component(path)) return false;
  const auto split = markdown::split_frontmatter(content);
  if (!split.frontmatter) return false;
  YAML::Node document;
  try {
    document = YAML::Load(*split.frontmatter);
  } catch (const YAML::Exception&) {
    return false;
  }
  // Read by the core schema: only the boolean true counts, not "yes" or a
  // quoted "true".
  const auto mapping = skills::yaml_to_json(document, *split.frontmatter);
  if (!mapping || !mapping->is_object()) return false;
  const auto flag = mapping->find("agent_managed");
  return flag != mapping->end() && flag->is_boolean() && flag->get<bool>();
}

void Dispatcher::user_take_file(const fs::path& path) const {
  if (!resources_) return;
  const auto id = ResourceId::for_file_path(path);
  resources_->with([&](resources::ResourceRegistry& registry) {
    take_for_user(registry, id, ResourceKind::File);
  });
}

void Dispatcher::user_sync_active_file() const {
  if (!resources_) return;
  std::optional<ResourceId> keep;
  if (const auto active = active_editor_file()) {
    bool shared = false;
    if (has_layout_component(*active)) {
      const auto content = base::read_file(*active);
      shared = is_shared_agent_managed(*active, content ? *content : std::string());
    }
    if (!shared) keep = ResourceId::for_file_path(*active);
  }
  resources_->with([&](resources::ResourceRegistry& registry) {
    registry.forget_files_owned_by_except(protocol::kUserActorId, keep);
    if (keep && !registry.owner(*keep)) {
      registry.record(*keep, ResourceKind::File, protocol::kUserActorId);
    }
  });
}

}  // namespace tavolen::core::server
