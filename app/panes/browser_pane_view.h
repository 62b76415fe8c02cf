#pragma once

// One tab's view over the web interface: a drawing area in the overlay that
// holds the main web view, placed at the pane's frame, showing the newest
// screencast frame of the tab and passing the user's mouse, wheel, keys and
// input-method text to the tab. Lives on the main thread.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/panes/frame_pipeline.h"
#include "app/panes/input_translation.h"
#include "app/panes/pane_source.h"
#include "app/panes/pane_surface.h"

namespace tavolen::app::panes {

class BrowserPaneView final : public PaneSurface {
 public:
  // Adds the view to `overlay`, hidden, at `frame`. Frames are decoded by
  // `decoder` (JPEG when none is given).
  BrowserPaneView(GtkOverlay* overlay, std::shared_ptr<PaneSource> source, const PaneFrame& frame,
                  std::shared_ptr<FrameDecoder> decoder = nullptr);
  ~BrowserPaneView() override;
  BrowserPaneView(const BrowserPaneView&) = delete;
  BrowserPaneView& operator=(const BrowserPaneView&) = delete;

  void place(const PaneFrame& frame) override;
  void set_hidden(bool hidden) override;
  bool hidden() const override { return hidden_; }

  GtkWidget* widget() const { return area_; }
  const PaneFrame& frame() const { return frame_; }
  // Frames painted so far.
  std::uint64_t painted_frames() const { return painted_; }

  // Hears, for each frame painted, how long it took from its arrival to its
  // paint (for the benchmark).
  using PaintObserver = std::function<void(std::chrono::steady_clock::duration)>;
  void observe_paints(PaintObserver observer) { paint_observer_ = std::move(observer); }

 private:
  struct RedrawRequest;

  static gboolean on_child_position(GtkOverlay* overlay, GtkWidget* widget,
                                    GdkRectangle* allocation, gpointer self);
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);
  static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static void on_scale_changed(GObject* widget, GParamSpec*, gpointer self);
  static void on_commit(GtkIMContext* context, const gchar* text, gpointer self);

  void update_screencast();
  void stop_screencast();

  GtkOverlay* overlay_;
  GtkWidget* area_ = nullptr;
  GtkIMContext* input_method_ = nullptr;
  gulong position_handler_ = 0;
  std::shared_ptr<PaneSource> source_;
  std::shared_ptr<RedrawRequest> redraw_;
  std::shared_ptr<FramePipeline> pipeline_;
  PaneFrame frame_;
  bool hidden_ = true;
  std::optional<ScreencastRequest> screencast_;  // while the screencast runs
  std::optional<DecodedFrame> shown_;            // the frame on screen
  std::uint64_t painted_ = 0;
  PaintObserver paint_observer_;
  ClickCounter clicks_;
  // Text the input method commits while it filters a key press.
  bool filtering_key_ = false;
  std::string committed_;
};

// The overlay over the main web view as the registry's container.
class OverlayPaneContainer final : public PaneContainer {
 public:
  // `css_scale` gives the web view's zoom level (its units per CSS pixel).
  explicit OverlayPaneContainer(GtkOverlay* overlay, std::function<double()> css_scale = nullptr);

  PaneContainerGeometry geometry() const override;
  std::unique_ptr<PaneSurface> add_pane(std::shared_ptr<PaneSource> source,
                                        const PaneFrame& frame) override;

 private:
  GtkOverlay* overlay_;
  std::function<double()> css_scale_;
};

}  // namespace tavolen::app::panes
