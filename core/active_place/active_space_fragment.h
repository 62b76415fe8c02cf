#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/context/contextual_user_fragment.h"
#include "core/projects/projects_manager.h"
#include "core/spaces/spaces_manager.h"

namespace tavolen::core::active_place {

// Tells the model which space (and, when known, which project of it) the
// user is working in. Holds no state of its own: the text is computed anew
// from the stored active place for each request.
class ActiveSpaceFragment : public context::ContextualUserFragment {
 public:
  explicit ActiveSpaceFragment(std::shared_ptr<const spaces::SpacesManager> spaces)
      : spaces_(std::move(spaces)) {}

  // Lets the text name the active project too; replaces an earlier manager.
  ActiveSpaceFragment with_projects(std::shared_ptr<const projects::ProjectsManager> projects) &&;

  std::string_view marker() const override { return "active_space"; }

  // "space: {name}[ {icon}][\nvibe: {goal}][\nflavors: {a, b}]
  // [\nproject: {name}[ — {description}]]", or none without a loadable active space.
  std::optional<std::string> body() const override;

 private:
  std::optional<std::string> project_line(std::string_view space_slug) const;

  std::shared_ptr<const spaces::SpacesManager> spaces_;
  std::shared_ptr<const projects::ProjectsManager> projects_;
};

}  // namespace tavolen::core::active_place
