/*
 * Builds a frontmatter block through the YAML emitter and joins it with a body into one document.
 */
#include "core/yaml/frontmatter_text.h"

#include <yaml-cpp/yaml.h>

#include "base/yaml_text.h"

namespace tavolen::core::yaml {

std::string frontmatter_yaml(
    std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  for (const auto& [key, value] : entries) {
    out << YAML::Key;
    base::emit_text(out, std::string(key));
    out << YAML::Value;
    base::emit_text(out, std::string(value));
  }
  out << YAML::EndMap;
  // Copied into the returned string before the emitter, which owns the buffer, goes away.
  return out.c_str();
}

std::string document_with_frontmatter(std::string_view frontmatter, std::string_view body) {
  // "name: A" with "Hi" gives "---\nname: A\n---\n\nHi\n".
  std::string document = "---\n";
  document += frontmatter;
  document += "\n---\n\n";
  document += body;
  document += '\n';
  return document;
}

}  // namespace tavolen::core::yaml
