#pragma once

// The native side of the panes as the registry drives it: the container
// that lies over the main web view, and one view per live tab in it. Every
// method runs on the main thread.

#include <memory>

#include "app/panes/pane_geometry.h"
#include "app/panes/pane_source.h"

namespace tavolen::app::panes {

// One tab's view. Destroying it takes the view out of its container and
// stops its screencast.
class PaneSurface {
 public:
  virtual ~PaneSurface() = default;
  // Moves the view to `frame` (shown or not); a shown view's page is laid
  // out again at the new size.
  virtual void place(const PaneFrame& frame) = 0;
  // Hides the view, stopping its screencast, or shows it, starting it.
  virtual void set_hidden(bool hidden) = 0;
  virtual bool hidden() const = 0;
};

class PaneContainer {
 public:
  virtual ~PaneContainer() = default;
  virtual PaneContainerGeometry geometry() const = 0;
  // Adds a hidden view at `frame` for the tab whose browser is `source`.
  virtual std::unique_ptr<PaneSurface> add_pane(std::shared_ptr<PaneSource> source,
                                                const PaneFrame& frame) = 0;
};

}  // namespace tavolen::app::panes
