#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/context/contextual_user_fragment.h"

namespace tavolen::core::ui_context {

// The user's open surfaces as the model sees them, with who writes each one
// and in whose workspace group it was created. Built per turn from copies, so
// later reports do not change it.
class UiContextFragment final : public context::ContextualUserFragment {
 public:
  // `owners` and `groups` are keyed by resource id: "terminal/<id>" or
  // "browser.tab/<id>"; a group is "<actor>/<kind>".
  UiContextFragment(std::map<std::string, std::string> owners,
                    std::map<std::string, std::string> groups, nlohmann::json snapshot)
      : owners_(std::move(owners)), groups_(std::move(groups)), snapshot_(std::move(snapshot)) {}

  std::string_view marker() const override { return "workspace"; }
  std::optional<std::string> body() const override;

 private:
  std::map<std::string, std::string> owners_;
  std::map<std::string, std::string> groups_;
  nlohmann::json snapshot_;
};

}  // namespace tavolen::core::ui_context
