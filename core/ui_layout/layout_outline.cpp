/*
 * Writes a node tree as text, each parent before its children, by recursion that appends to one
 * shared buffer and lengthens the path at each level.
 */
#include "core/ui_layout/layout_outline.h"

namespace tavolen::core::ui_layout {

void write_layout_outline(const Node& node, const std::string& path, std::string& out) {
  out += path;
  out += "  ";
  out += node.kind;
  out += " #";
  out += node.id;
  if (node.props.is_object()) {
    const auto title = node.props.find("title");
    // get_ref would throw on a title that is not a string.
    if (title != node.props.end() && title->is_string()) {
      out += " \"";
      out += title->get_ref<const std::string&>();
      out += '"';
    }
  }
  out += '\n';
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    write_layout_outline(node.children[i], path + "/children/" + std::to_string(i), out);
  }
}

}  // namespace tavolen::core::ui_layout
