/*
 * Turns a definition's frontmatter into a YAML root, then fills the caller's strings and extra
 * fields in one pass over a field table.
 */
#include "core/yaml/definition_document.h"

#include <vector>

#include "base/try.h"

namespace tavolen::core::yaml {

std::expected<void, YamlError> read_definition_frontmatter(std::string_view frontmatter,
                                                           std::string& name,
                                                           std::string& description,
                                                           std::span<const YamlField> more) {
  const YAML::Node root = TRY(load_single_document(frontmatter));
  // The readers keep references to `name` and `description`, so this table must not outlive the
  // call.
  std::vector<YamlField> fields = {
      {"name", {"name"}, read_into(name, read_yaml_text, frontmatter), true},
      {"description", {"description"}, read_into(description, read_yaml_text, frontmatter), true},
  };
  // Missing fields are reported in table order, so `name` and `description` come before these.
  fields.insert(fields.end(), more.begin(), more.end());
  return read_yaml_record(root, fields, frontmatter);
}

}  // namespace tavolen::core::yaml
