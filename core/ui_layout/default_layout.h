#pragma once

#include "core/ui_layout/ui_layout.h"

namespace tavolen::core::ui_layout {

// The layout a new data directory starts with: an "app" root holding the
// "Today" panel, which holds a calendar tile starting today.
UiLayout default_layout();

}  // namespace tavolen::core::ui_layout
