/*
 * Builds the starting tree from the inside out, nesting each node in its parent's child list, with
 * fixed ids.
 */
#include "core/ui_layout/default_layout.h"

namespace tavolen::core::ui_layout {

UiLayout default_layout() {
  Node calendar{"today-calendar", "calendar_tile", {{"start", "Today"}}, {}};
  Node today{"today", "panel", {{"title", "Today"}}, {std::move(calendar)}};
  return UiLayout{Node{"root", "app", nullptr, {std::move(today)}}};
}

}  // namespace tavolen::core::ui_layout
