/*
 * Builds the text that tells the model where the user is working, reading the managers again on
 * each call so that a change of place shows up unannounced. body() writes the space's own lines,
 * then passes its slug to project_line(), which answers only for a project of that same space.
 * Without a project the text is shorter; without a space there is no text.
 */
#include "core/active_place/active_space_fragment.h"

namespace tavolen::core::active_place {

ActiveSpaceFragment ActiveSpaceFragment::with_projects(
    std::shared_ptr<const projects::ProjectsManager> projects) && {
  projects_ = std::move(projects);
  return std::move(*this);
}

std::optional<std::string> ActiveSpaceFragment::project_line(std::string_view space_slug) const {
  if (!projects_) return std::nullopt;
  const auto active = projects_->active();
  if (!active) return std::nullopt;
  const auto& place = *active;  // the active project's space and slug, when one is set
  // The active project may still name another space: "other/thesis" while "research" is active
  // gives no line.
  if (!place || place->first != space_slug) return std::nullopt;
  const auto project = projects_->get(place->first, place->second);
  if (!project) return std::nullopt;
  std::string line = "\nproject: " + project->name;
  if (const auto& description = project->description) line += " — " + *description;
  return line;
}

std::optional<std::string> ActiveSpaceFragment::body() const {
  const auto space = spaces_->active_space();
  if (!space) return std::nullopt;
  const auto& chosen = *space;
  if (!chosen) return std::nullopt;
  const spaces::Space& active = *chosen;
  std::string text = "space: " + active.name;
  // An empty icon would leave a trailing blank, so it is skipped; an empty goal is still written,
  // as a bare "vibe: ".
  if (active.icon && !active.icon->empty()) text += " " + *active.icon;
  if (active.goal) text += "\nvibe: " + *active.goal;
  if (active.flavors && !active.flavors->empty()) {
    text += "\nflavors: ";
    for (std::size_t i = 0; i < active.flavors->size(); ++i) {
      if (i > 0) text += ", ";
      text += (*active.flavors)[i];
    }
  }
  if (auto line = project_line(active.slug)) text += *line;
  return text;
}

}  // namespace tavolen::core::active_place
