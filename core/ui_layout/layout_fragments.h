#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/context/contextual_user_fragment.h"
#include "core/ui_layout/widget_catalog.h"

namespace tavolen::core::ui_layout {

// The widget kinds the model may place, one line each. The props schemas
// are carried but not written into the text.
class AvailableWidgetsFragment final : public context::ContextualUserFragment {
 public:
  explicit AvailableWidgetsFragment(std::vector<WidgetSpec> widgets)
      : widgets_(std::move(widgets)) {}
  std::string_view marker() const override { return "available_widgets"; }
  // None for an empty list.
  std::optional<std::string> body() const override;

 private:
  std::vector<WidgetSpec> widgets_;
};

// The current layout tree as an outline, with how to patch it. It relies on
// the widget catalog standing above it in the context.
class CurrentLayoutFragment final : public context::ContextualUserFragment {
 public:
  explicit CurrentLayoutFragment(std::string outline) : outline_(std::move(outline)) {}
  std::string_view marker() const override { return "current_layout"; }
  // None when the outline is only white space.
  std::optional<std::string> body() const override;

 private:
  std::string outline_;
};

}  // namespace tavolen::core::ui_layout
