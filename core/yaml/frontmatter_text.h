#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tavolen::core::yaml {

// The YAML mapping of the entries, in the given order, as the YAML library
// writes it, so a value with ": ", "#", quotes or line breaks reads back as
// the same text and can never add a key.
std::string frontmatter_yaml(
    std::initializer_list<std::pair<std::string_view, std::string_view>> entries);

// "---\n" + the frontmatter + "\n---\n\n" + body + "\n".
std::string document_with_frontmatter(std::string_view frontmatter, std::string_view body);

}  // namespace tavolen::core::yaml
