/*
 * Builds the text of two context fragments: the widget kinds as a heading with a list, and the
 * layout outline framed by a heading and instructions. Both return nullopt when they have nothing
 * to show. The instructions send the reader to the catalog "above", so the two texts depend on
 * their order.
 */
#include "core/ui_layout/layout_fragments.h"

#include <utility>

#include "base/white_space.h"
#include "core/lists/line_lists.h"

namespace tavolen::core::ui_layout {

namespace {

constexpr std::string_view kWidgetsHeading =
    "UI widgets you can place with mutate_ui (fetch schemas via widget_catalog/list):";
constexpr std::string_view kLayoutHeading =
    "The CURRENT UI layout (mutate_ui takes an RFC 6902 JSON Patch against THIS exact tree "
    "\u2014 use these paths, don't guess):";
constexpr std::string_view kLayoutHowTo =
    "To add a widget, append a node `{\"id\":\"<unique>\",\"kind\":\"<a catalog kind "
    "above>\",\"props\":{\u2026}}` at a `children` path (e.g. "
    "`{\"op\":\"add\",\"path\":\"/root/children/0/children/-\",\"value\":{\u2026}}`). The `kind` "
    "MUST be one of the catalog kinds, or the widget renders as an error. Widgets float over the "
    "chat; the user can drag them and close them (closing hides, not deletes).";

}  // namespace

std::optional<std::string> AvailableWidgetsFragment::body() const {
  if (widgets_.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> kinds;
  kinds.reserve(widgets_.size());
  for (const auto& widget : widgets_) kinds.emplace_back(widget.kind, widget.description);
  std::string text(kWidgetsHeading);
  for (const auto& line : lists::collect_widget_catalog_lines(kinds)) {
    // The line feed goes in front of each line, so none is added after the last.
    text += '\n';
    text += line;
  }
  return text;
}

std::optional<std::string> CurrentLayoutFragment::body() const {
  if (base::trim_white_space(outline_).empty()) return std::nullopt;
  std::string text(kLayoutHeading);
  text += '\n';
  // Only the end is trimmed, which keeps the indentation of the first outline line.
  text += base::trim_trailing_white_space(outline_);
  text += '\n';
  text += kLayoutHowTo;
  return text;
}

}  // namespace tavolen::core::ui_layout
