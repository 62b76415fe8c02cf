#pragma once

#include <string>
#include <string_view>

#include "core/ui_layout/ui_layout.h"

namespace tavolen::core::ui_layout {

// Appends one line per node of the subtree: its path, two blanks, its kind,
// " #" and its id, its string title in double quotes (copied unescaped) when
// its props carry one, and a line feed. A child's path is its parent's
// followed by "/children/" and its index, so every path can stand as it is
// in a patch operation.
void write_layout_outline(const Node& node, const std::string& path, std::string& out);

}  // namespace tavolen::core::ui_layout
