/*
 * Assembles one saved workflow from the files of its folder. load_workflow reads "workflow.md"
 * first and stops with none when it is missing, so the two JSON files are looked at only beside
 * that document. Its frontmatter goes through read_meta, the rest becomes the body, and the config
 * and state replace their defaults only when their files exist. A failure in any part ends the
 * load, so a partly filled Workflow is not returned.
 */
#include "core/workflows/workflow.h"

#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/try.h"
#include "core/markdown.h"
#include "core/workflows/workflow_state_file.h"
#include "core/yaml/yaml_document.h"

namespace tavolen::core::workflows {
namespace {

// An error that did not come from I/O has no io_error, so the pointer is tested before its code is
// compared.
bool is_missing(const Error& error) {
  const auto* io = error.io_error();
  return io && io->code == std::errc::no_such_file_or_directory;
}

// The file's bytes; none when there is no such file.
std::expected<std::optional<std::string>, Error> read_if_present(
    const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) {
    if (is_missing(bytes.error())) return std::nullopt;
    return std::unexpected(std::move(bytes).error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

std::expected<WorkflowMeta, Error> read_meta(std::string_view slug,
                                             const std::string& frontmatter) {
  const auto refused = [slug](const yaml::YamlError& error) {
    return std::unexpected(
        Error::internal(std::string(slug) + " workflow.md: " + error.to_string()));
  };
  // An empty frontmatter is refused here although the record's reader takes
  // it for the defaults: a "workflow.md" must hold one document.
  if (auto document = yaml::load_single_document(frontmatter); !document) {
    return refused(document.error());
  }
  // The same text is parsed a second time: the check above only proves that there is exactly one
  // document, not that it has the shape of a WorkflowMeta.
  auto meta = WorkflowMeta::deserialize(frontmatter);
  if (!meta) return refused(meta.error());
  return std::move(*meta);
}

}  // namespace

std::expected<std::optional<Workflow>, Error> load_workflow(const std::filesystem::path& folder,
                                                            std::string_view slug) {
  const std::optional<std::string> document = TRY(read_if_present(folder / "workflow.md"));
  if (!document) return std::nullopt;
  Workflow workflow;
  workflow.slug = std::string(slug);
  auto split = markdown::split_frontmatter(*document);
  if (split.frontmatter) {
    workflow.meta = TRY(read_meta(slug, *split.frontmatter));
    workflow.body = std::move(split.body);
  } else {
    // Without frontmatter the whole text is the body, and meta keeps its empty name and absent
    // description.
    workflow.body = *document;
  }
  if (const auto config = TRY(read_if_present(folder / "config.json"))) {
    auto read = WorkflowConfig::from_json_text(*config);
    if (!read) return std::unexpected(Error::serde(std::move(read.error())));
    workflow.config = std::move(*read);
  }
  if (auto state = TRY(read_workflow_state(folder / "state.json"))) {
    workflow.state = *state;
  }
  return std::optional<Workflow>(std::move(workflow));
}

}  // namespace tavolen::core::workflows
