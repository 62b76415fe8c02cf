/*
 * Implements the tools that create spaces and projects, archive projects and promote their files
 * to a space's library. Each call reads its arguments in a fixed order, stops at the first bad
 * one, hands the work to a manager and answers with JSON, in most cases with a `next` hint for the
 * model. Beside it, places_written names the folders the same arguments would touch, without
 * writing. Both sides must agree on how a space is chosen, so they share one resolver for tools
 * that may fall back to the active space.
 */
#include "core/mutators/place_mutators.h"

#include "base/slugify.h"
#include "base/try.h"
#include "base/utf8.h"
#include "core/spaces/fallback_slug.h"
#include "core/tools/tool_args.h"
#include "core/vault/path_component.h"

namespace tavolen::core::mutators {
namespace {

namespace fs = std::filesystem;
using tools::ToolResult;

constexpr std::string_view kSpaceNext =
    "The file at the space root (space.md; legacy overview.md) is the space's PROFILE — what "
    "this environment is for, its icon/theme/flavors — not a task list. Goal-shaped work belongs "
    "in projects: call create_project for the first concrete effort, and record its tasks one "
    "markdown file per task under the project's .tavolen/tasks/.";

constexpr std::string_view kArchiveNext =
    "If any deliverable in it is worth keeping long-term, suggest promoting it to the space's "
    "Library (promote_artifact) — the user approves promotions.";

// Repeats the root in each path it mentions, so the model can copy a full path. For root /v/p it
// names /v/p/draft.md, /v/p/overview.md and /v/p/.tavolen/tasks/.
std::string create_project_next(const std::string& root) {
  return "Write every file for this effort under " + root + " — e.g. `" + root +
         "/draft.md`. Creating a project does NOT change where bare relative paths land; they "
         "resolve against the current scope (the active project, the space root, or the space's "
         "Scratch project), so always write the full `root`-prefixed path. Refine the goal in `" +
         root +
         "/overview.md` (Success criteria as verifiable OUTCOMES), and record execution tasks as "
         "one markdown file per task under `" +
         root +
         "/.tavolen/tasks/`. If the effort's scope later grows, expand THIS project's "
         "overview.md + tasks instead of creating a sibling.";
}

std::unexpected<std::string> failure(const Error& error) {
  return std::unexpected(error.to_string());
}

// What the model is told of an argument it got wrong (the error's own text)
// or of a failure below the tool (its display text).
std::unexpected<std::string> argument_failure(const Error& error) {
  // Only invalid parameters get the bare text, e.g. "missing string arg `slug`". A store error met
  // while resolving the space takes the other branch and keeps its full display text.
  if (error.kind() == Error::Kind::InvalidParams) return std::unexpected(error.own_text());
  return failure(error);
}

}  // namespace

// A given string wins, even an empty one, which is then refused later as a path component. Only
// without a string does the active space count.
std::expected<std::string, Error> resolve_space_arg(const nlohmann::json& args,
                                                    const spaces::SpacesManager& spaces) {
  if (auto given = tools::optional_string_arg(args, "space")) return std::move(*given);
  const auto active = TRY(spaces.store().select_active_space());
  // An active space stored as an empty slug is treated like none, so it does not reach the path
  // code.
  if (!active || active->empty()) {
    return std::unexpected(Error::invalid_params("no active space — pass `space` explicitly"));
  }
  return *active;
}

// The places a project tool writes for the space and project it names, or
// the spaces folder when they name none it could use (the call then fails).
template <class Places>
std::vector<std::filesystem::path> project_places(const projects::ProjectsManager& projects,
                                                  Places places) {
  // The error is dropped here on purpose of the wider answer: the spaces folder covers whatever
  // the project tools could have named.
  auto found = places();
  if (!found) return {projects.spaces_root()};
  return std::move(*found);
}

std::vector<std::filesystem::path> MutateSpace::places_written(const nlohmann::json& args) const {
  const auto slug = tools::required_string_arg(args, "slug");
  if (!slug) return {spaces_.spaces_root()};
  // The folder is named by the slugified slug, as for "Deep Work", whose folder is deep-work.
  // Should the slug rule used on creation change, this has to follow.
  return {spaces_.spaces_root() / base::slugify(*slug, spaces::kFallbackSlug)};
}

std::vector<std::filesystem::path> CreateProject::places_written(const nlohmann::json& args) const {
  return project_places(projects_, [&]() -> std::expected<std::vector<fs::path>, Error> {
    const auto space = TRY(resolve_space_arg(args, spaces_));
    // The project's final slug is not known before creation, so the folder holding all projects of
    // the space is named instead.
    return std::vector<fs::path>{TRY(projects_.projects_dir(space))};
  });
}

std::vector<std::filesystem::path> ArchiveProject::places_written(
    const nlohmann::json& args) const {
  return project_places(projects_, [&]() -> std::expected<std::vector<fs::path>, Error> {
    const auto slug = TRY(tools::required_string_arg(args, "slug"));
    const auto space = TRY(resolve_space_arg(args, spaces_));
    // Archiving moves a folder, so both its present place and its place under archived are
    // written.
    return std::vector<fs::path>{TRY(projects_.root_of(space, slug)),
                                 TRY(projects_.folder_for(space, slug, "archived"))};
  });
}

std::vector<std::filesystem::path> PromoteArtifact::places_written(
    const nlohmann::json& args) const {
  return project_places(projects_, [&]() -> std::expected<std::vector<fs::path>, Error> {
    const auto space = TRY(tools::required_string_arg(args, "space"));
    const auto project = TRY(tools::required_string_arg(args, "project"));
    // Promotion takes files out of the project and puts them into the library, so both ends are
    // listed. The space must be explicit here, with no fallback to the active one.
    return std::vector<fs::path>{TRY(projects_.root_of(space, project)),
                                 TRY(projects_.space_dir(space)) / "library"};
  });
}

ToolResult MutateSpace::call(const nlohmann::json& args) const {
  const auto slug = tools::required_string_arg(args, "slug");
  if (!slug) return argument_failure(slug.error());
  const auto name = tools::required_string_arg(args, "name");
  if (!name) return argument_failure(name.error());
  const auto goal = tools::optional_string_arg(args, "goal");

  const auto space = spaces_.create(*slug, *name, goal);
  if (!space) return failure(space.error());
  // The slug comes from the created space, not from the argument, which may have been changed by
  // slugifying.
  return nlohmann::json{{"slug", space->slug}, {"next", kSpaceNext}};
}

ToolResult CreateProject::call(const nlohmann::json& args) const {
  const auto name = tools::required_string_arg(args, "name");
  if (!name) return argument_failure(name.error());
  const auto space = resolve_space_arg(args, spaces_);
  if (!space) return argument_failure(space.error());

  const auto project = projects_.create(*space, *name, /*is_agent_created=*/false);
  if (!project) return failure(project.error());
  // A native path may hold bytes that are not UTF-8, and by default the JSON library throws when
  // it serializes such a string.
  const std::string root = base::to_lossy_utf8(project->root.native());
  return nlohmann::json{{"space", *space},
                        {"slug", project->slug},
                        {"root", root},
                        {"next", create_project_next(root)}};
}

ToolResult ArchiveProject::call(const nlohmann::json& args) const {
  const auto slug = tools::required_string_arg(args, "slug");
  if (!slug) return argument_failure(slug.error());
  const auto space = resolve_space_arg(args, spaces_);
  if (!space) return argument_failure(space.error());

  // Both names are checked before they reach the store or a folder path, so "../evil" or an empty
  // slug is refused here.
  if (auto checked = vault::check_plain_component("space", *space); !checked) {
    return failure(checked.error());
  }
  if (auto checked = vault::check_plain_component("project", *slug); !checked) {
    return failure(checked.error());
  }
  // Archiving works on folders by name; without a row there is no project to
  // archive, only a folder that happens to carry the name.
  const auto status = projects_.store().select_project_status(*space, *slug);
  // Two levels: the outer one is a failed query, the inner one a query that found no row.
  if (!status) return failure(status.error());
  if (!*status) return std::unexpected("no project `" + *slug + "` in space `" + *space + "`");

  if (auto archived = projects_.archive(*space, *slug); !archived) {
    return failure(archived.error());
  }
  return nlohmann::json{
      {"space", *space}, {"slug", *slug}, {"status", "archived"}, {"next", kArchiveNext}};
}

ToolResult PromoteArtifact::call(const nlohmann::json& args) const {
  const auto space = tools::required_string_arg(args, "space");
  if (!space) return argument_failure(space.error());
  const auto project = tools::required_string_arg(args, "project");
  if (!project) return argument_failure(project.error());
  const auto listed = args.find("paths");
  if (listed == args.end() || !listed->is_array()) {
    return std::unexpected("missing array arg `paths`");
  }
  std::vector<std::string> paths;
  for (const auto& item : *listed) {
    // Entries that are not strings are skipped without a report, so the check for an empty list
    // must come after this loop: [1, 2] ends up empty and is refused.
    if (item.is_string()) paths.push_back(item.get<std::string>());
  }
  if (paths.empty()) return std::unexpected("`paths` must not be empty");
  const auto dest = tools::optional_string_arg(args, "dest");

  const auto report = projects_.promote(*space, *project, paths, dest);
  if (!report) return failure(report.error());
  // Starts as an explicit array, since a default JSON value would come out as null when nothing
  // was skipped.
  nlohmann::json skipped = nlohmann::json::array();
  for (const auto& item : report->skipped) {
    skipped.push_back({{"path", item.path}, {"reason", item.reason}});
  }
  return nlohmann::json{{"moved", report->moved}, {"skipped", std::move(skipped)}};
}

}  // namespace tavolen::core::mutators
