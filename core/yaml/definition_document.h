#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "core/markdown.h"
#include "core/yaml/yaml_document.h"

namespace tavolen::core::yaml {

// Reads the frontmatter text of a definition: the required texts "name" and
// "description", then the definition's `more` fields; other keys are
// skipped.
std::expected<void, YamlError> read_definition_frontmatter(std::string_view frontmatter,
                                                           std::string& name,
                                                           std::string& description,
                                                           std::span<const YamlField> more = {});

// A definition read from its Markdown document ("SKILL.md", "FLAVOR.md"):
// the typed frontmatter, the body after it, and the "tavolen.yaml" sidecar.
template <class Frontmatter, class Sidecar>
struct DefinitionDocument {
  Frontmatter frontmatter;
  std::string body;
  Sidecar sidecar;
};

// Reads a definition from the text of its document and, when it has one, of
// its sidecar (else the sidecar's defaults). Touches no file. The error (an
// internal one, shown by its text alone) is the first fault found:
// "<document name> is missing YAML frontmatter", "frontmatter: <reader's
// text>", what `bound_error` refuses, or "tavolen.yaml: <reader's text>".
template <class Frontmatter, class Sidecar, class BoundError>
std::expected<DefinitionDocument<Frontmatter, Sidecar>, base::Error> read_definition_document(
    std::string_view document_name, std::string_view document,
    const std::optional<std::string>& sidecar, BoundError bound_error) {
  auto split = markdown::split_frontmatter(document);
  if (!split.frontmatter) {
    return std::unexpected(
        base::Error::internal(std::string(document_name) + " is missing YAML frontmatter"));
  }
  auto frontmatter = Frontmatter::from_yaml(*split.frontmatter);
  if (!frontmatter) {
    return std::unexpected(
        base::Error::internal("frontmatter: " + frontmatter.error().to_string()));
  }
  if (std::optional<std::string> too_long = bound_error(*frontmatter)) {
    return std::unexpected(base::Error::internal(std::move(*too_long)));
  }
  Sidecar policy;
  if (sidecar) {
    auto read = Sidecar::from_yaml(*sidecar);
    if (!read) {
      return std::unexpected(base::Error::internal("tavolen.yaml: " + read.error().to_string()));
    }
    policy = std::move(*read);
  }
  return DefinitionDocument<Frontmatter, Sidecar>{std::move(*frontmatter), std::move(split.body),
                                                  std::move(policy)};
}

}  // namespace tavolen::core::yaml
