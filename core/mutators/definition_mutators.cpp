/*
 * Tools that turn JSON arguments into definition files on disk, one folder per slug. Each call
 * reads its arguments, builds a markdown document with YAML frontmatter, and hands it with an
 * optional or second file to one shared writer. For skills and flavors, the frontmatter and the
 * sidecar are parsed before the first write, so a text that does not parse leaves the disk as it
 * was. Failures come back as text for the model, and a success answers with the slug used.
 */
#include "core/mutators/definition_mutators.h"

#include <optional>
#include <string>
#include <system_error>

#include "base/beneath.h"
#include "base/slugify.h"
#include "base/try.h"
#include "core/error.h"
#include "core/flavors/flavor_frontmatter.h"
#include "core/flavors/flavor_policy.h"
#include "core/skills/skill_frontmatter.h"
#include "core/skills/tavolen_yaml.h"
#include "core/spaces/fallback_slug.h"
#include "core/tools/tool_args.h"
#include "core/workspace/workspace_state.h"
#include "core/yaml/frontmatter_text.h"

namespace tavolen::core::mutators {
namespace {

namespace fs = std::filesystem;
using tools::ToolResult;
using yaml::document_with_frontmatter;
using yaml::frontmatter_yaml;

// The arguments every definition shares.
struct DefinitionArgs {
  std::string slug;  // slugified
  std::string name;
  std::string description;
  std::string body;
  std::optional<std::string> sidecar;
};

// Reads "slug", "name" and, when asked, "description", in this order.
std::expected<DefinitionArgs, Error> read_definition_args(const nlohmann::json& args,
                                                          bool with_description) {
  DefinitionArgs read;
  // TRY returns the first failure to the caller, so the order of these lines decides which missing
  // argument is named. The slug used for the path is the slugified one, with a fixed fallback.
  read.slug = base::slugify(TRY(tools::required_string_arg(args, "slug")), spaces::kFallbackSlug);
  read.name = TRY(tools::required_string_arg(args, "name"));
  if (with_description) read.description = TRY(tools::required_string_arg(args, "description"));
  read.body = tools::optional_string_arg(args, "body").value_or("");
  // An absent sidecar stays nullopt, which later means that no sidecar file is written.
  read.sidecar = tools::optional_string_arg(args, "tavolen_yaml");
  return read;
}

// A file-system failure as the operating system words it (an escape as the
// resolver words it); other errors by their display text.
std::string system_error_text(const Error& error) {
  // Tested ahead of the I/O case, so an escape found while writing reads the same as one refused
  // while resolving.
  if (base::is_escape(error)) {
    return workspace::ResolveError{workspace::ResolveRefusal::kEscapesThroughSymlink}.to_string();
  }
  if (const IoError* io = error.io_error()) return io_error_into_string(*io);
  return error.to_string();
}

// Writes each (file name, text) into <folder>/<slug>, in order; files
// written before a failure stay. Each path is resolved as the file tools
// resolve theirs, with the definitions folder as the only root, and written
// through descriptors beneath it: a link in the folder that leads elsewhere
// (or one swapped in meanwhile) is refused, never written through. The
// model is told of a failure by system_error_text.
std::expected<void, Error> write_definition(
    const fs::path& folder, const std::string& slug,
    std::initializer_list<std::pair<std::string_view, const std::string*>> files) {
  std::error_code error;
  // The overload with an error code does not throw, so a failure leaves through the same
  // std::expected as the others. A folder that already exists is no error.
  fs::create_directories(folder, error);
  if (error) return std::unexpected(Error::io(error));
  const auto reach = workspace::WorkspaceState::with_roots(folder, {folder});
  for (const auto& [file_name, text] : files) {
    // A null text means the file was not given. It is skipped, not removed, so a sidecar from an
    // earlier call stays in place.
    if (text == nullptr) continue;
    const fs::path resolved = TRY(reach.resolve(slug + "/" + std::string(file_name)));
    // The last name is replaced as it stands, a link there included.
    const base::PathBeneath place = TRY(reach.anchor(resolved, /*keep_last_link=*/true));
    // Creates the slug's directory when it is missing. The file is then replaced by its bare name
    // within this descriptor.
    const base::FileDescriptor directory =
        TRY(base::make_directories_beneath(place.directory.get(), place.relative.parent_path()));
    TRY(base::replace_file_beneath(directory.get(), place.relative.filename().string(), *text));
  }
  return {};
}

// The prefix tells the model which of its texts to correct, as in "frontmatter: ..." or
// "tavolen.yaml: ...".
std::unexpected<std::string> yaml_failure(std::string_view what, const yaml::YamlError& error) {
  return std::unexpected(std::string(what) + ": " + error.to_string());
}

}  // namespace

// Names the directory that a call with these arguments would write into. It must derive the slug
// just as read_definition_args does, fallback included, or the answer would differ from the real
// place. Without a usable slug it answers with the whole definitions folder, though call() would
// then fail before writing.
std::vector<fs::path> DefinitionMutator::places_written(const nlohmann::json& args) const {
  const auto slug = tools::required_string_arg(args, "slug");
  if (!slug) return {folder_};
  return {folder_ / base::slugify(*slug, spaces::kFallbackSlug)};
}

ToolResult MutateSkill::call(const nlohmann::json& args) const {
  const auto read = read_definition_args(args, /*with_description=*/true);
  if (!read) return std::unexpected(read.error().own_text());

  const std::string frontmatter =
      frontmatter_yaml({{"name", read->name}, {"description", read->description}});
  // The generated YAML is read back with the skill's own frontmatter parser, so a name or
  // description that it would reject is refused now. The length bounds are checked on the parsed
  // values.
  const auto parsed = skills::SkillFrontmatter::from_yaml(frontmatter);
  if (!parsed) return yaml_failure("frontmatter", parsed.error());
  if (auto too_long = skills::skill_frontmatter_bound_error(*parsed)) {
    return std::unexpected(*too_long);
  }
  const std::optional<std::string>& sidecar_yaml = read->sidecar;
  // Stays at its defaults when no sidecar is given, and the tier in the answer is then worked out
  // from those defaults.
  skills::TavolenYaml sidecar;
  if (sidecar_yaml) {
    auto policy = skills::TavolenYaml::from_yaml(*sidecar_yaml);
    if (!policy) return yaml_failure("tavolen.yaml", policy.error());
    sidecar = std::move(*policy);
  }

  const std::string document = document_with_frontmatter(frontmatter, read->body);
  // The sidecar is written as the caller sent it, not rebuilt from the parsed policy. The pointer
  // refers into `read`, which outlives the write.
  const std::string* sidecar_text = sidecar_yaml ? &*sidecar_yaml : nullptr;
  if (auto written = write_definition(folder(), read->slug,
                                      {{"SKILL.md", &document}, {"tavolen.yaml", sidecar_text}});
      !written) {
    return std::unexpected(system_error_text(written.error()));
  }
  return nlohmann::json{{"slug", read->slug},
                        {"tier", skills::to_string(skills::classify_skill(sidecar))}};
}

ToolResult MutateFlavor::call(const nlohmann::json& args) const {
  const auto read = read_definition_args(args, /*with_description=*/true);
  if (!read) return std::unexpected(read.error().own_text());

  const std::string frontmatter =
      frontmatter_yaml({{"name", read->name}, {"description", read->description}});
  const auto parsed = flavors::FlavorFrontmatter::from_yaml(frontmatter);
  if (!parsed) return yaml_failure("frontmatter", parsed.error());
  if (auto too_long = flavors::flavor_frontmatter_bound_error(*parsed)) {
    return std::unexpected(*too_long);
  }
  const std::optional<std::string>& sidecar_yaml = read->sidecar;
  if (sidecar_yaml) {
    // Parsed as a check alone: the policy is dropped, since the answer of this tool carries no
    // tier.
    if (auto policy = flavors::FlavorPolicy::from_yaml(*sidecar_yaml); !policy) {
      return yaml_failure("tavolen.yaml", policy.error());
    }
  }

  const std::string document = document_with_frontmatter(frontmatter, read->body);
  const std::string* sidecar_text = sidecar_yaml ? &*sidecar_yaml : nullptr;
  if (auto written = write_definition(folder(), read->slug,
                                      {{"FLAVOR.md", &document}, {"tavolen.yaml", sidecar_text}});
      !written) {
    return std::unexpected(system_error_text(written.error()));
  }
  return nlohmann::json{{"slug", read->slug}};
}

ToolResult MutateWorkflow::call(const nlohmann::json& args) const {
  const auto read = read_definition_args(args, /*with_description=*/false);
  if (!read) return std::unexpected(read.error().own_text());
  // The default is {"trigger": {"kind": "manual"}}. A given "config" replaces it whole and is not
  // merged, so one without a "trigger" is stored without a "trigger".
  nlohmann::json config{{"trigger", {{"kind", "manual"}}}};
  if (args.is_object() && args.contains("config")) config = args.at("config");

  // The name is the one frontmatter field here, as workflows are read without a description.
  const std::string document =
      document_with_frontmatter(frontmatter_yaml({{"name", read->name}}), read->body);
  const std::string config_text = config.dump(2);
  if (auto written = write_definition(folder(), read->slug,
                                      {{"workflow.md", &document}, {"config.json", &config_text}});
      !written) {
    return std::unexpected(system_error_text(written.error()));
  }
  return nlohmann::json{{"slug", read->slug}};
}

}  // namespace tavolen::core::mutators
