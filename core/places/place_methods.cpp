// Spaces and projects, the workspace scope that follows the active place,
// and the export of the user's data.

#include "core/places/place_methods.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/slugify.h"
#include "base/try.h"
#include "base/utf8.h"
#include "core/places/export_archive.h"
#include "core/server/method_answers.h"
#include "core/spaces/fallback_slug.h"
#include "protocol/places/place_params.h"
#include "protocol/places/place_results.h"

namespace tavolen::core::places {

// Turns a missing manager into an error answer, so code that gets a value need not test the
// pointer again.
server::Component<std::shared_ptr<spaces::SpacesManager>> PlaceDeps::spaces() const {
  if (!place.spaces) return std::unexpected(server::missing("no spaces manager"));
  return place.spaces;
}

// Most callers pass this error on, but activating a space carries on without a projects manager.
server::Component<std::shared_ptr<projects::ProjectsManager>> PlaceDeps::projects() const {
  if (!place.projects) return std::unexpected(server::missing("no projects manager"));
  return place.projects;
}

namespace {

using server::answered;
using server::RequestResult;

namespace fs = std::filesystem;
using jsonrpc::Value;
using protocol::to_json;
using Spaces = std::shared_ptr<spaces::SpacesManager>;
using Projects = std::shared_ptr<projects::ProjectsManager>;

// Paths are raw bytes on disk while answers carry Unicode text. For a name that is not valid UTF-8
// the text differs from the real path, so it may not open the same file.
std::string path_text(const fs::path& path) { return base::to_lossy_utf8(path.native()); }

// Null once a manager's change is done, or the change's error.
RequestResult done(const std::expected<void, Error>& changed) {
  if (!changed) return server::failed(changed.error());
  return Value(nullptr);
}

// ---- spaces -----------------------------------------------------------------------------

protocol::SpaceOrigin origin_of(spaces::SpaceOrigin origin) {
  // There is no default label, so a compiler that checks switches can point out an enumerator
  // added later. The return after the switch covers a value that matches no case.
  switch (origin) {
    case spaces::SpaceOrigin::VaultManaged:
      return protocol::SpaceOrigin::kVaultManaged;
    case spaces::SpaceOrigin::ExternalCreated:
      return protocol::SpaceOrigin::kExternalCreated;
    case spaces::SpaceOrigin::ImportedInPlace:
      return protocol::SpaceOrigin::kImportedInPlace;
  }
  return protocol::SpaceOrigin::kVaultManaged;
}

protocol::SpaceItem space_item(const spaces::SpaceSummary& space) {
  // Values are matched to members by position. The flags `archived`, `active` and `root_exists`
  // could be swapped without a compile error, so keep this order in step with SpaceItem.
  return {space.slug,
          space.name,
          path_text(space.path),
          origin_of(space.origin),
          space.archived,
          space.active,
          space.root_exists,
          space.icon,
          space.theme,
          space.flavors,
          space.goal};
}

std::expected<Value, Error> spaces_list(const spaces::SpacesManager& manager) {
  protocol::SpacesListResponse response;
  for (const auto& space : TRY(manager.list())) response.items.push_back(space_item(space));
  return to_json(response);
}

std::expected<Value, Error> spaces_create(const spaces::SpacesManager& manager,
                                          const protocol::SpacesCreateParams& params) {
  // A slug sent by the client is used as it stands; only without one is it derived from the name.
  const std::string slug = params.slug.value_or(base::slugify(params.name, spaces::kFallbackSlug));
  // A folder of the user's choice keeps the slug as given; a space in the
  // vault gets a folder name made from it.
  const bool in_folder = params.path && !params.path->empty();
  // An empty path counts as no path, so "" and a missing value both create the space in the vault.
  const auto created =
      TRY(in_folder ? manager.create_at(slug, params.name, params.goal, fs::path(*params.path),
                                        spaces::SpaceOrigin::ExternalCreated)
                    : manager.create(slug, params.name, params.goal));
  // The slug comes from the manager's record and not from the request, so the client learns the
  // one actually in use.
  return to_json(protocol::SpaceCreatedResponse{created.slug});
}

// The last component of a path ("b" for "/a/b/"), "space" for the root.
std::string folder_name_of(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // filename() of a path ending in a slash is empty, which is why the slashes are stripped first:
  // "/a/b//" becomes "/a/b" and gives "b". The root keeps its single slash, has an empty filename
  // and ends as "space", as does an empty path.
  const auto name = fs::path(path).filename();
  const std::string text = name.empty() ? std::string() : base::to_lossy_utf8(name.native());
  return text.empty() || text == "/" ? "space" : text;
}

std::expected<Value, Error> spaces_import(const spaces::SpacesManager& manager,
                                          const protocol::SpacesImportParams& params) {
  // The folder may lie anywhere on disk: importing it is what the user asks.
  const std::string folder_name = folder_name_of(params.path);
  // The slug is made from the folder's name even when the client sends a name of its own; that
  // name is used for display only. For "/a/Notes/" without a name, "Notes" serves as the name and
  // as the source of the slug.
  const auto imported =
      TRY(manager.import(base::slugify(folder_name, spaces::kFallbackSlug),
                         params.name.value_or(folder_name), fs::path(params.path)));
  return to_json(protocol::SpaceCreatedResponse{imported.slug});
}

// Nothing after the activation runs unless it succeeded, so a refused slug leaves the active
// project and the workspace scope as they were.
RequestResult spaces_activate(const PlaceDeps& deps, const protocol::SpacesActivateParams& params) {
  // Read before the activation, which takes it as an argument.
  const auto editor = deps.place.active_editor_path();
  const Spaces manager = TRY(deps.spaces());
  auto name = manager->activate(params.slug, editor);
  if (!name) return server::failed(name.error());
  // A project of another space stops being the active one.
  if (auto projects = deps.projects()) (void)(*projects)->deactivate_unless_space(params.slug);
  // Comes last, so that the scope is worked out after both the space and the project have changed.
  deps.place.resync_workspace();
  return to_json(protocol::SpacesActivateResponse{params.slug, *name});
}

// ---- projects ---------------------------------------------------------------------------

protocol::ProjectItem project_item(const projects::Project& project) {
  return {project.space,           project.slug,        project.name,
          path_text(project.root), project.is_archived, project.is_agent_created,
          project.root_exists};
}

// The optional filtering is left to the manager, which gets the request's `space` unchanged; an
// error from it is returned in place of a partial list.
std::expected<Value, Error> projects_list(const projects::ProjectsManager& manager,
                                          const protocol::ProjectsListParams& params) {
  protocol::ProjectsListResponse response;
  for (const auto& project : TRY(manager.list(params.space))) {
    response.items.push_back(project_item(project));
  }
  return to_json(response);
}

std::expected<Value, Error> projects_create(const projects::ProjectsManager& manager,
                                            const protocol::ProjectsCreateParams& params) {
  // Projects created through this method are marked as not made by an agent.
  const auto created = TRY(manager.create(params.space, params.name, /*is_agent_created=*/false));
  return to_json(protocol::ProjectsCreateResponse{created.space, created.slug});
}

std::expected<Value, Error> projects_promote(const projects::ProjectsManager& manager,
                                             const protocol::ProjectsPromoteParams& params) {
  // Unlike the other results, this one has no protocol type: it is dumped to text and parsed into
  // a Value, so a change to the report's serialized members changes the answer as well.
  const auto report = TRY(manager.promote(params.space, params.slug, params.paths, params.dest));
  // The report is the manager's own record; its members reach the wire in
  // byte order as every result's do.
  return Value::parse(report.serialize().dump());
}

std::expected<Value, Error> projects_candidates(const projects::ProjectsManager& manager,
                                                const protocol::ProjectsCandidatesParams& params) {
  protocol::ProjectsCandidatesResponse response;
  // Each candidate is reduced to name, kind, size and modification time, again matched by
  // position.
  for (const auto& candidate : TRY(manager.promote_candidates(params.space, params.slug))) {
    response.items.push_back(
        {candidate.name,
         candidate.is_dir ? protocol::CandidateKind::kDir : protocol::CandidateKind::kFile,
         candidate.size, candidate.modified_ms});
  }
  return to_json(response);
}

// ---- export -----------------------------------------------------------------------------

std::expected<Value, Error> export_create(const fs::path& data_dir,
                                          const protocol::ExportCreateParams& params) {
  // The default target lies next to the data directory: "/u/data" gives
  // "/u/tavolen-export.tar.gz". A bare relative "data" has no parent, so the export goes inside
  // it, but under a name that is not among the exported items.
  const fs::path beside = data_dir.has_parent_path() ? data_dir.parent_path() : data_dir;
  // Only the exact text "archive" selects the tar form; any other value that reaches this point
  // gives a folder.
  if (params.format == "archive") {
    const fs::path target = params.dest ? fs::path(*params.dest) : beside / "tavolen-export.tar.gz";
    const auto written = TRY(export_archive(data_dir, target, params.vault_only));
    return to_json(protocol::ExportArchiveResponse{path_text(written)});
  }
  const fs::path target = params.dest ? fs::path(*params.dest) : beside / "tavolen-export";
  auto written = TRY(export_folder(data_dir, target, params.vault_only));
  // export_folder returns just the names of the items, so the path in the answer is the target
  // chosen above.
  return to_json(protocol::ExportFolderResponse{path_text(target), std::move(written)});
}

// A core error of a method's own work as its failure.
RequestResult answer_of(std::expected<Value, Error> answer) {
  // The work functions return core errors so that they can pass on a manager's failure with TRY;
  // this is the one step that turns such an error into a method's failure.
  if (!answer) return server::failed(answer.error());
  return std::move(*answer);
}

// Binds a method that reads its params, then asks for its manager.
template <class Params, class Manager, class Work>
void bind_reading_first(server::MethodTable& m, const char* method, const Manager& manager,
                        Work work) {
  // Because the params are read first, a request with bad params is told so even when the manager
  // is missing. The closure holds copies of `manager` and `work`, as it is called long after this
  // function has returned.
  m.bind<Params>(method, [manager, work](const Params& params) -> RequestResult {
    // The manager is asked for on each call and not once at binding, and its absence is the answer
    // to that call.
    const auto component = TRY(manager());
    return answer_of(work(*component, params));
  });
}

// Binds a change that asks for its manager first, then reads its params;
// `after` runs once the change is done (the workspace scope follows a
// space's change).
template <class Params, class Manager, class Change>
void bind_change(server::MethodTable& m, const char* method, Manager manager,
                 std::function<void()> after, Change change) {
  // Here a missing manager is reported before the params are looked at, the reverse of
  // bind_reading_first. Moving a method from one helper to the other changes which error a client
  // sees when both apply.
  m.bind_gated<Params>(method, std::move(manager),
                       [after, change](const auto& component, const Params& params) {
                         auto answer = done(change(*component, params));
                         // Runs only after a successful change. The second test is needed because
                         // `after` may be an empty function, and calling one throws.
                         if (answer && after) after();
                         return answer;
                       });
}

}  // namespace

// Registers the methods on `m`. The dependencies move into one shared, constant object that the
// handlers hold together, so it lives as long as any of them and does not depend on the caller.
void bind_place_methods(server::MethodTable& m, PlaceDeps place_deps) {
  using namespace protocol;
  using projects::ProjectsManager;
  using spaces::SpacesManager;
  const auto deps = std::make_shared<const PlaceDeps>(std::move(place_deps));
  // Fetches the manager through the shared dependencies at call time; the two getters are handed
  // to the binding helpers as they are.
  const auto spaces = [deps] { return deps->spaces(); };
  const auto projects = [deps] { return deps->projects(); };
  // Passed as `after` by the space changes that need the workspace scope refreshed: delete,
  // archive and restore.
  const std::function<void()> resync = [deps] { deps->place.resync_workspace(); };
  // Left empty on purpose, meaning that no step follows the change; bind_change tests for this.
  const std::function<void()> nothing;

  // Goes through the gate directly because the list has no change to confirm and its params carry
  // nothing that is used.
  m.bind_gated<SpacesListParams>("spaces/list", spaces,
                                 [](const Spaces& manager, const SpacesListParams&) {
                                   return answer_of(spaces_list(*manager));
                                 });
  bind_reading_first<SpacesCreateParams>(m, "spaces/create", spaces, spaces_create);
  bind_reading_first<SpacesImportParams>(m, "spaces/import", spaces, spaces_import);
  // The lambda takes SpaceSlugParams, shared with archive and restore, so the params type named in
  // the template argument must be usable as one.
  bind_change<SpacesDeleteParams>(
      m, "spaces/delete", spaces, resync,
      [](const SpacesManager& s, const SpaceSlugParams& p) { return s.delete_space(p.slug); });
  // A rename passes the new name for an unchanged slug and, unlike the other changes to a space,
  // triggers no resync.
  bind_change<SpacesRenameParams>(
      m, "spaces/rename", spaces, nothing,
      [](const SpacesManager& s, const SpacesRenameParams& p) { return s.rename(p.slug, p.name); });
  // Bound by hand because activation needs more than one manager: it also reads the editor's path,
  // touches the projects and answers with a value instead of null.
  m.bind<SpacesActivateParams>("spaces/activate", [deps](const SpacesActivateParams& params) {
    return spaces_activate(*deps, params);
  });
  bind_change<SpacesArchiveParams>(
      m, "spaces/archive", spaces, resync,
      [](const SpacesManager& s, const SpaceSlugParams& p) { return s.archive(p.slug); });
  bind_change<SpacesRestoreParams>(
      m, "spaces/restore", spaces, resync,
      [](const SpacesManager& s, const SpaceSlugParams& p) { return s.restore(p.slug); });

  bind_reading_first<ProjectsListParams>(m, "projects/list", projects, projects_list);
  bind_reading_first<ProjectsCreateParams>(m, "projects/create", projects, projects_create);
  // The project changes from here on all pass `nothing`, so none of them refreshes the workspace
  // scope.
  bind_change<ProjectsDeleteParams>(m, "projects/delete", projects, nothing,
                                    [](const ProjectsManager& p, const ProjectRefParams& r) {
                                      return p.delete_project(r.space, r.slug);
                                    });
  // Only the row's name changes; a project without a row is no error.
  bind_change<ProjectsRenameParams>(m, "projects/rename", projects, nothing,
                                    [](const ProjectsManager& p, const ProjectsRenameParams& r) {
                                      // Goes to the store directly, and the new name comes first,
                                      // before the space and the slug. The other calls begin with
                                      // the space, so take care with the order when copying one of
                                      // them.
                                      return p.store().rename_project_row(r.name, r.space, r.slug);
                                    });
  bind_change<ProjectsArchiveParams>(m, "projects/archive", projects, nothing,
                                     [](const ProjectsManager& p, const ProjectRefParams& r) {
                                       return p.archive(r.space, r.slug);
                                     });
  bind_change<ProjectsRestoreParams>(m, "projects/restore", projects, nothing,
                                     [](const ProjectsManager& p, const ProjectRefParams& r) {
                                       return p.restore(r.space, r.slug);
                                     });
  // Promotion answers with a report and not with null, so it is bound like the reads and not as a
  // change.
  bind_reading_first<ProjectsPromoteParams>(m, "projects/promote", projects, projects_promote);
  bind_reading_first<ProjectsCandidatesParams>(m, "projects/candidates", projects,
                                               projects_candidates);

  m.bind<ExportCreateParams>("export/create",
                             [deps](const ExportCreateParams& params) -> RequestResult {
                               // The data directory is looked up for each request, and a failure
                               // here is answered before anything is written.
                               const fs::path data_dir = TRY(deps->data_dir());
                               // The export runs to its end inside the handler, so a successful
                               // answer means that the files are already in place.
                               return answer_of(export_create(data_dir, params));
                             });
}

}  // namespace tavolen::core::places
