// Spaces and projects, the workspace scope that follows the active place,
// and the export of the user's data.

#include "core/places/place_methods.h"

#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "core/places/export_archive.h"
#include "core/server/method_answers.h"
#include "core/server/request_params.h"
#include "core/spaces/slugify.h"

namespace tavolen::core::places {

server::Component<std::shared_ptr<spaces::SpacesManager>> PlaceDeps::spaces() const {
  if (!place.spaces) return std::unexpected(server::missing("no spaces manager"));
  return place.spaces;
}

server::Component<std::shared_ptr<projects::ProjectsManager>> PlaceDeps::projects() const {
  if (!place.projects) return std::unexpected(server::missing("no projects manager"));
  return place.projects;
}

namespace {

using server::answered;
using server::failed;
using server::opt_string_param;
using server::raw_param;
using server::RequestResult;
using server::string_param;

namespace fs = std::filesystem;
using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using Params = std::optional<Value>;

std::string path_text(const fs::path& path) { return base::to_lossy_utf8(path.native()); }

template <class T>
Value optional_json(const std::optional<T>& value) {
  return value ? Value(*value) : Value(nullptr);
}

// Answers null once the manager's change is done, or the change's error.
RequestResult done(const std::expected<void, Error>& changed) {
  if (!changed) return failed(changed.error());
  return Value(nullptr);
}

// ---- spaces -----------------------------------------------------------------------------

Value space_item(const spaces::SpaceSummary& space) {
  return Value{{"slug", space.slug},
               {"name", space.name},
               {"path", path_text(space.path)},
               {"origin", std::string(spaces::to_text(space.origin))},
               {"status", space.archived ? "archived" : "active"},
               {"active", space.active},
               {"rootExists", space.root_exists},
               {"icon", optional_json(space.icon)},
               {"theme", optional_json(space.theme)},
               {"flavors", optional_json(space.flavors)},
               {"goal", optional_json(space.goal)}};
}

RequestResult spaces_list(const PlaceDeps& deps, const Params&) {
  auto manager = deps.spaces();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto listed = (*manager)->list();
  if (!listed) return failed(listed.error());
  Value items = Value::array();
  for (const auto& space : *listed) items.push_back(space_item(space));
  return Value{{"items", std::move(items)}};
}

RequestResult spaces_create(const PlaceDeps& deps, const Params& params) {
  auto name = string_param(params, "name");
  if (!name) return std::unexpected(std::move(name).error());
  const std::string slug = opt_string_param(params, "slug").value_or(spaces::slugify(*name));
  const auto goal = opt_string_param(params, "goal");
  const auto folder = opt_string_param(params, "path");
  auto manager = deps.spaces();
  if (!manager) return std::unexpected(std::move(manager).error());
  // A folder of the user's choice keeps the slug as given; a space in the
  // vault gets a folder name made from it.
  auto created = folder && !folder->empty()
                     ? (*manager)->create_at(slug, *name, goal, fs::path(*folder),
                                             spaces::SpaceOrigin::ExternalCreated)
                     : (*manager)->create(slug, *name, goal);
  if (!created) return failed(created.error());
  return Value{{"slug", created->slug}};
}

// The last component of a path ("b" for "/a/b/"), none for the root.
std::string folder_name_of(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto name = fs::path(path).filename();
  return name.empty() ? std::string() : base::to_lossy_utf8(name.native());
}

RequestResult spaces_import(const PlaceDeps& deps, const Params& params) {
  // The folder may lie anywhere on disk: importing it is what the user asks.
  auto folder = string_param(params, "path");
  if (!folder) return std::unexpected(std::move(folder).error());
  std::string folder_name = folder_name_of(*folder);
  if (folder_name.empty() || folder_name == "/") folder_name = "space";
  const std::string name = opt_string_param(params, "name").value_or(folder_name);
  const std::string slug = spaces::slugify(folder_name);
  auto manager = deps.spaces();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto imported = (*manager)->import(slug, name, fs::path(*folder));
  if (!imported) return failed(imported.error());
  return Value{{"slug", imported->slug}};
}

// A change of one space named by `slug`, the manager asked for first; the
// workspace scope follows when `resync` and the change succeeded.
template <class Change>
RequestResult change_space(const PlaceDeps& deps, const Params& params, bool resync,
                           Change change) {
  auto manager = deps.spaces();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto slug = string_param(params, "slug");
  if (!slug) return std::unexpected(std::move(slug).error());
  auto changed = change(**manager, *slug);
  if (!changed) return failed(changed.error());
  if (resync) deps.place.resync_workspace();
  return Value(nullptr);
}

RequestResult spaces_rename(const PlaceDeps& deps, const Params& params) {
  auto manager = deps.spaces();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto slug = string_param(params, "slug");
  if (!slug) return std::unexpected(std::move(slug).error());
  auto name = string_param(params, "name");
  if (!name) return std::unexpected(std::move(name).error());
  return done((*manager)->rename(*slug, *name));
}

RequestResult spaces_activate(const PlaceDeps& deps, const Params& params) {
  auto slug = string_param(params, "slug");
  if (!slug) return std::unexpected(std::move(slug).error());
  const auto editor = deps.place.active_editor_path();
  auto manager = deps.spaces();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto name = (*manager)->activate(*slug, editor);
  if (!name) return failed(name.error());
  // A project of another space stops being the active one.
  if (auto projects = deps.projects()) (void)(*projects)->deactivate_unless_space(*slug);
  deps.place.resync_workspace();
  return Value{{"slug", *slug}, {"name", *name}};
}

// ---- projects ---------------------------------------------------------------------------

Value project_item(const projects::Project& project) {
  return Value{{"space", project.space},
               {"slug", project.slug},
               {"name", project.name},
               {"path", path_text(project.root)},
               {"status", project.is_archived ? "archived" : "active"},
               {"origin", project.is_agent_created ? "agent_created" : "user_created"},
               {"rootExists", project.root_exists}};
}

RequestResult projects_list(const PlaceDeps& deps, const Params& params) {
  auto space = string_param(params, "space");
  if (!space) return std::unexpected(std::move(space).error());
  auto manager = deps.projects();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto listed = (*manager)->list(*space);
  if (!listed) return failed(listed.error());
  Value items = Value::array();
  for (const auto& project : *listed) items.push_back(project_item(project));
  return Value{{"items", std::move(items)}};
}

RequestResult projects_create(const PlaceDeps& deps, const Params& params) {
  auto space = string_param(params, "space");
  if (!space) return std::unexpected(std::move(space).error());
  auto name = string_param(params, "name");
  if (!name) return std::unexpected(std::move(name).error());
  auto manager = deps.projects();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto created = (*manager)->create(*space, *name, /*is_agent_created=*/false);
  if (!created) return failed(created.error());
  return Value{{"space", created->space}, {"slug", created->slug}};
}

// A change of the project (`space`, `slug`), the manager asked for first.
template <class Change>
RequestResult change_project(const PlaceDeps& deps, const Params& params, Change change) {
  auto manager = deps.projects();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto space = string_param(params, "space");
  if (!space) return std::unexpected(std::move(space).error());
  auto slug = string_param(params, "slug");
  if (!slug) return std::unexpected(std::move(slug).error());
  return done(change(**manager, *space, *slug));
}

RequestResult projects_rename(const PlaceDeps& deps, const Params& params) {
  auto manager = deps.projects();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto space = string_param(params, "space");
  if (!space) return std::unexpected(std::move(space).error());
  auto slug = string_param(params, "slug");
  if (!slug) return std::unexpected(std::move(slug).error());
  auto name = string_param(params, "name");
  if (!name) return std::unexpected(std::move(name).error());
  // Only the row's name changes; a project without a row is no error.
  return done((*manager)->store().rename_project_row(*name, *space, *slug));
}

RequestResult projects_promote(const PlaceDeps& deps, const Params& params) {
  auto space = string_param(params, "space");
  if (!space) return std::unexpected(std::move(space).error());
  auto slug = string_param(params, "slug");
  if (!slug) return std::unexpected(std::move(slug).error());
  const auto listed = raw_param(params, "paths");
  if (!listed || !listed->is_array()) {
    return std::unexpected(JsonRpcErrorObject::invalid_params("missing `paths`"));
  }
  std::vector<std::string> paths;
  for (const auto& path : *listed) {
    if (path.is_string()) paths.push_back(path.get<std::string>());
  }
  const auto dest = opt_string_param(params, "dest");
  auto manager = deps.projects();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto report = (*manager)->promote(*space, *slug, paths, dest);
  if (!report) return failed(report.error());
  return Value::parse(report->serialize().dump());
}

RequestResult projects_candidates(const PlaceDeps& deps, const Params& params) {
  auto space = string_param(params, "space");
  if (!space) return std::unexpected(std::move(space).error());
  auto slug = string_param(params, "slug");
  if (!slug) return std::unexpected(std::move(slug).error());
  auto manager = deps.projects();
  if (!manager) return std::unexpected(std::move(manager).error());
  auto candidates = (*manager)->promote_candidates(*space, *slug);
  if (!candidates) return failed(candidates.error());
  Value items = Value::array();
  for (const auto& candidate : *candidates) {
    items.push_back(Value{{"path", candidate.name},
                          {"kind", candidate.is_dir ? "dir" : "file"},
                          {"size", candidate.size},
                          {"modifiedAt", optional_json(candidate.modified_ms)}});
  }
  return Value{{"items", std::move(items)}};
}

// ---- export -----------------------------------------------------------------------------

RequestResult export_create(const PlaceDeps& deps, const Params& params) {
  const auto vault_only_member = raw_param(params, "vaultOnly");
  const bool vault_only =
      vault_only_member && vault_only_member->is_boolean() && vault_only_member->get<bool>();
  auto data_dir = deps.data_dir();
  if (!data_dir) return std::unexpected(std::move(data_dir).error());
  const bool as_archive = opt_string_param(params, "format") == "archive";
  const fs::path beside = data_dir->has_parent_path() ? data_dir->parent_path() : *data_dir;
  const auto dest = opt_string_param(params, "dest");
  if (as_archive) {
    const fs::path target = dest ? fs::path(*dest) : beside / "tavolen-export.tar.gz";
    auto written = export_archive(*data_dir, target, vault_only);
    if (!written) return failed(written.error());
    return Value{{"dest", path_text(*written)}, {"format", "archive"}};
  }
  const fs::path target = dest ? fs::path(*dest) : beside / "tavolen-export";
  auto written = export_folder(*data_dir, target, vault_only);
  if (!written) return failed(written.error());
  return Value{{"dest", path_text(target)}, {"written", *written}};
}

}  // namespace

void bind_place_methods(server::MethodTable& m, PlaceDeps place_deps) {
  using jsonrpc::ParamsRule;
  using projects::ProjectsManager;
  using spaces::SpacesManager;
  const auto shared = std::make_shared<const PlaceDeps>(std::move(place_deps));
  const auto bind_now = [&shared, &m](const char* method, auto handle) {
    m.bind_raw(method, ParamsRule::kOptional,
               [shared, handle](Params params) { return answered(handle(*shared, params)); });
  };
  const auto bind_space_change = [&shared, &m](const char* method, bool resync, auto change) {
    m.bind_raw(method, ParamsRule::kOptional, [shared, resync, change](Params params) {
      return answered(change_space(*shared, params, resync, change));
    });
  };
  const auto bind_project_change = [&shared, &m](const char* method, auto change) {
    m.bind_raw(method, ParamsRule::kOptional, [shared, change](Params params) {
      return answered(change_project(*shared, params, change));
    });
  };
  bind_now("spaces/list", spaces_list);
  bind_now("spaces/create", spaces_create);
  bind_now("spaces/import", spaces_import);
  bind_space_change("spaces/delete", true, [](const SpacesManager& manager, std::string_view slug) {
    return manager.delete_space(slug);
  });
  bind_now("spaces/rename", spaces_rename);
  bind_now("spaces/activate", spaces_activate);
  bind_space_change(
      "spaces/archive", true,
      [](const SpacesManager& manager, std::string_view slug) { return manager.archive(slug); });
  bind_space_change(
      "spaces/restore", true,
      [](const SpacesManager& manager, std::string_view slug) { return manager.restore(slug); });
  bind_now("projects/list", projects_list);
  bind_now("projects/create", projects_create);
  bind_project_change("projects/delete",
                      [](const ProjectsManager& manager, std::string_view space,
                         std::string_view slug) { return manager.delete_project(space, slug); });
  bind_now("projects/rename", projects_rename);
  bind_project_change("projects/archive",
                      [](const ProjectsManager& manager, std::string_view space,
                         std::string_view slug) { return manager.archive(space, slug); });
  bind_project_change("projects/restore",
                      [](const ProjectsManager& manager, std::string_view space,
                         std::string_view slug) { return manager.restore(space, slug); });
  bind_now("projects/promote", projects_promote);
  bind_now("projects/candidates", projects_candidates);
  bind_now("export/create", export_create);
}

}  // namespace tavolen::core::places
