/*
 * Shows a remote page's frames in a GTK drawing area laid over other content, and sends the user's
 * input back to the page's source. Frames go from the source through a decoding pipeline, which
 * asks the main loop for a paint; drawing then takes the newest frame. In the other direction the
 * signal handlers turn GDK events into pane events, with keys passing through the input method
 * first. The placement, the visibility and the display's scale together decide when the screencast
 * starts, restarts or stops.
 */
#include "app/panes/browser_pane_view.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "app/panes/jpeg_frame_decoder.h"

namespace tavolen::app::panes {

namespace {

ClickCounter desktop_click_counter() {
  // These values stand when there are no GTK settings to ask, as without a display.
  gint interval = 400;
  gint distance = 5;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-double-click-time", &interval, "gtk-double-click-distance",
                 &distance, nullptr);
  }
  return ClickCounter(static_cast<std::uint32_t>(interval), distance);
}

int button_bit(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return kButtonsLeft;
    case MouseButton::Right:
      return kButtonsRight;
    case MouseButton::Middle:
      return kButtonsMiddle;
    case MouseButton::Back:
      return kButtonsBack;
    case MouseButton::Forward:
      return kButtonsForward;
    case MouseButton::None:
      return 0;
  }
  return 0;
}

// The button a move drags with: the first one held.
MouseButton held_button(int buttons) {
  // Left wins over right and right over middle, so a move with left and right held is a left drag.
  // Other buttons do not count as dragging.
  if (buttons & kButtonsLeft) return MouseButton::Left;
  if (buttons & kButtonsRight) return MouseButton::Right;
  if (buttons & kButtonsMiddle) return MouseButton::Middle;
  return MouseButton::None;
}

}  // namespace

// Asks the main thread for one paint after frames were decoded: requests
// from the worker merge until the main loop has run one, and a request that
// arrives after the view is gone finds no widget.
struct BrowserPaneView::RedrawRequest {
  // True from the first request until the idle callback starts; shared between the asking thread
  // and the main loop.
  std::atomic<bool> pending{false};
  GWeakRef widget;

  explicit RedrawRequest(GtkWidget* area) { g_weak_ref_init(&widget, area); }
  ~RedrawRequest() { g_weak_ref_clear(&widget); }

  static void ask(const std::shared_ptr<RedrawRequest>& request) {
    // Only the caller that turns the flag from false to true adds an idle callback: three frames
    // decoded before the main loop gets to it cause one paint.
    if (request->pending.exchange(true)) return;
    // The callback owns its own shared pointer on the heap, deleted together with the source, so
    // the request stays alive even when the view has gone.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& self = **static_cast<std::shared_ptr<RedrawRequest>*>(data);
          // Cleared before the drawing is queued, so a request that arrives from now on adds a
          // callback of its own.
          self.pending = false;
          // Yields a strong reference, or null once the widget is gone; the reference is given
          // back below.
          if (gpointer area = g_weak_ref_get(&self.widget)) {
            gtk_widget_queue_draw(GTK_WIDGET(area));
            g_object_unref(area);
          }
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<RedrawRequest>(request),
        [](gpointer data) { delete static_cast<std::shared_ptr<RedrawRequest>*>(data); });
  }
};

BrowserPaneView::BrowserPaneView(GtkOverlay* overlay, std::shared_ptr<PaneSource> source,
                                 const PaneFrame& frame, std::shared_ptr<FrameDecoder> decoder)
    : overlay_(overlay),
      source_(std::move(source)),
      frame_(frame),
      clicks_(desktop_click_counter()) {
  area_ = gtk_drawing_area_new();
  // The view holds a reference of its own, so the pointer stays valid even after the overlay drops
  // the widget.
  g_object_ref_sink(area_);
  // A gtk_widget_show_all on a parent must not reveal the pane; set_hidden decides that.
  gtk_widget_set_no_show_all(area_, TRUE);
  // Without this the area could not take the keyboard focus, and no key events would come.
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                   GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                   GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(area_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(area_, "key-release-event", G_CALLBACK(on_key), this);
  g_signal_connect(area_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(area_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(area_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(area_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);

  input_method_ = gtk_im_multicontext_new();
  g_signal_connect(input_method_, "commit", G_CALLBACK(on_commit), this);

  redraw_ = std::make_shared<RedrawRequest>(area_);
  if (!decoder) decoder = std::make_shared<JpegFrameDecoder>();
  // The callback captures the redraw request and not the view, so a decode that finishes late does
  // not touch a destroyed view.
  pipeline_ = std::make_shared<FramePipeline>(std::move(decoder),
                                              [redraw = redraw_] { RedrawRequest::ask(redraw); });

  // Connected before the area is added, so its first layout already gets the pane's rectangle.
  position_handler_ =
      g_signal_connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);
  gtk_overlay_add_overlay(overlay_, area_);
}

// The source is told to stop first, while everything still exists. Handlers go before the objects
// they are attached to, because removing the area can itself emit signals, and these must not
// reach a view that is half torn down.
BrowserPaneView::~BrowserPaneView() {
  stop_screencast();
  g_signal_handler_disconnect(overlay_, position_handler_);
  g_signal_handlers_disconnect_by_data(input_method_, this);
  gtk_im_context_set_client_window(input_method_, nullptr);
  g_object_unref(input_method_);
  g_signal_handlers_disconnect_by_data(area_, this);
  gtk_container_remove(GTK_CONTAINER(overlay_), area_);
  g_object_unref(area_);
  // Stops the decoder; frames still arriving find no pipeline.
  pipeline_.reset();
}

void BrowserPaneView::place(const PaneFrame& frame) {
  // Repeated layout with the same rectangle costs nothing.
  if (frame == frame_) return;
  frame_ = frame;
  // Makes the overlay ask for the child's position again, which is how the new rectangle takes
  // effect.
  gtk_widget_queue_resize(area_);
  // A hidden pane just remembers the rectangle; showing it starts the screencast with it.
  if (!hidden_) update_screencast();
}

void BrowserPaneView::set_hidden(bool hidden) {
  hidden_ = hidden;
  if (hidden) {
    gtk_widget_hide(area_);
    stop_screencast();
  } else {
    gtk_widget_show(area_);
    update_screencast();
  }
}

// Brings the screencast in line with the current rectangle and scale. An empty rectangle stops it,
// an unchanged request is left running, and a changed one is started over the old without a stop
// in between.
void BrowserPaneView::update_screencast() {
  if (frame_.empty()) {
    stop_screencast();
    return;
  }
  const ScreencastRequest request = screencast_request(frame_, gtk_widget_get_scale_factor(area_));
  if (screencast_ == request) return;
  screencast_ = request;
  source_->start_screencast(request, frame_receiver(pipeline_, source_));
}

void BrowserPaneView::stop_screencast() {
  // The stored request doubles as the sign that a screencast runs, so hiding a pane and then
  // destroying it sends the source one stop. Clearing it also makes the next update start afresh.
  if (!screencast_) return;
  screencast_.reset();
  source_->stop_screencast();
}

gboolean BrowserPaneView::on_child_position(GtkOverlay*, GtkWidget* widget,
                                            GdkRectangle* allocation, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  // Returning FALSE leaves the overlay's other children to their usual placement.
  if (widget != view->area_) return FALSE;
  *allocation = {view->frame_.x, view->frame_.y, view->frame_.width, view->frame_.height};
  return TRUE;
}

gboolean BrowserPaneView::on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  // With no new frame, as when GTK repaints an exposed window, the last one is drawn again.
  if (auto newest = view->pipeline_->take()) {
    view->shown_ = std::move(newest);
    ++view->painted_;
    if (view->paint_observer_) {
      // Reports how long the frame took from its arrival to this paint.
      view->paint_observer_(std::chrono::steady_clock::now() - view->shown_->arrived);
    }
  }
  // Until the first frame, once the tab left the page it showed, and beside
  // a frame that does not fill the pane (the page is being laid out at a
  // new size), the pane is white.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // A frame without a surface has replaced the shown one above, so the pane stays white from here
  // on.
  if (!view->shown_ || !view->shown_->surface) return TRUE;
  const DecodedFrame& frame = *view->shown_;
  // The smaller ratio keeps the frame's proportions inside the pane: in a pane of 400 by 300, a
  // frame of 800 by 400 gets min(0.5, 0.75) = 0.5 and covers 400 by 200, with 100 white rows below
  // it.
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  // Frames are in device pixels: on a display that doubles, a frame twice
  // the pane's size fills it at full sharpness.
  const double scale = std::min(width / frame.width, height / frame.height);
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, frame.surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;
}

gboolean BrowserPaneView::on_button(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  // GDK adds its own double- and triple-press events; the counter counts.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  const bool pressed = event->type == GDK_BUTTON_PRESS;
  // A click moves the keyboard focus here, so typing afterwards goes to the page.
  if (pressed) gtk_widget_grab_focus(widget);
  PaneMouseEvent mouse;
  mouse.action = pressed ? MouseAction::Pressed : MouseAction::Released;
  mouse.x = event->x;
  mouse.y = event->y;
  mouse.button = mouse_button(event->button);
  // A press is counted by its button, place and time; the release asks the same counter by button
  // alone.
  mouse.click_count = pressed ? view->clicks_.press(mouse.button, event->x, event->y, event->time)
                              : view->clicks_.release(mouse.button);
  // GDK's state is the one before the event.
  const int held = cdp_buttons(event->state);
  // The state is therefore corrected by this button: pressing right while left is held gives both,
  // and releasing left then leaves right.
  mouse.buttons = pressed ? held | button_bit(mouse.button) : held & ~button_bit(mouse.button);
  mouse.modifiers = cdp_modifiers(event->state);
  view->source_->mouse(mouse);
  return TRUE;
}

gboolean BrowserPaneView::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  PaneMouseEvent mouse;
  mouse.action = MouseAction::Moved;
  mouse.x = event->x;
  mouse.y = event->y;
  mouse.buttons = cdp_buttons(event->state);
  mouse.button = held_button(mouse.buttons);
  mouse.modifiers = cdp_modifiers(event->state);
  view->source_->mouse(mouse);
  return TRUE;
}

gboolean BrowserPaneView::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  double notches_x = 0;
  double notches_y = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      notches_y = -1;
      break;
    case GDK_SCROLL_DOWN:
      notches_y = 1;
      break;
    case GDK_SCROLL_LEFT:
      notches_x = -1;
      break;
    case GDK_SCROLL_RIGHT:
      notches_x = 1;
      break;
    case GDK_SCROLL_SMOOTH:
      // Smooth deltas can be fractions of a notch: 0.5 scrolls half of kWheelNotchPixels.
      notches_x = event->delta_x;
      notches_y = event->delta_y;
      break;
  }
  // A smooth event may carry no movement at all, and the page needs no wheel event for it.
  if (notches_x == 0 && notches_y == 0) return TRUE;
  PaneMouseEvent mouse;
  mouse.action = MouseAction::Wheel;
  mouse.x = event->x;
  mouse.y = event->y;
  mouse.buttons = cdp_buttons(event->state);
  mouse.modifiers = cdp_modifiers(event->state);
  mouse.delta_x = notches_x * kWheelNotchPixels;
  mouse.delta_y = notches_y * kWheelNotchPixels;
  view->source_->mouse(mouse);
  return TRUE;
}

gboolean BrowserPaneView::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  // While this is set, on_commit collects text instead of sending it, so text typed by this key
  // travels with the key event and is not sent twice. The buffer is emptied first, or text of an
  // earlier key would be sent again.
  view->filtering_key_ = true;
  view->committed_.clear();
  const bool filtered = gtk_im_context_filter_keypress(view->input_method_, event) == TRUE;
  view->filtering_key_ = false;
  GdkKeyInput input;
  input.pressed = event->type == GDK_KEY_PRESS;
  input.keyval = event->keyval;
  input.state = event->state;
  input.hardware_keycode = event->hardware_keycode;
  // Stays empty when the input method takes a press without giving text, as in the middle of a
  // composition; the page then sees nothing of that press.
  std::vector<PaneKeyEvent> events;
  // A release always reaches the page, so no key stays down there.
  if (!filtered || !input.pressed) {
    events = key_events(input);
  } else if (!view->committed_.empty()) {
    // The input method typed this key's text at once (no composition): the
    // page sees the key with that text.
    events = key_events(input, &view->committed_);
  }
  for (const auto& key : events) view->source_->key(key);
  // Handled in every case, so GTK does not also act on the key, for instance by moving the focus
  // on Tab.
  return TRUE;
}

gboolean BrowserPaneView::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  if (event->in) {
    gtk_im_context_focus_in(view->input_method_);
  } else {
    gtk_im_context_focus_out(view->input_method_);
  }
  // Lets GTK's own focus handling run as well.
  return FALSE;
}

void BrowserPaneView::on_realize(GtkWidget* widget, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  // The widget has no GDK window before it is realized, so the input method can learn of it only
  // here.
  gtk_im_context_set_client_window(view->input_method_, gtk_widget_get_window(widget));
}

void BrowserPaneView::on_scale_changed(GObject*, GParamSpec*, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  // Another scale changes the request even when the rectangle stays the same. A hidden pane
  // catches up when it is shown.
  if (!view->hidden_) view->update_screencast();
}

void BrowserPaneView::on_commit(GtkIMContext*, const gchar* text, gpointer self) {
  auto* view = static_cast<BrowserPaneView*>(self);
  if (view->filtering_key_) {
    // Appended, since one key can commit more than once.
    view->committed_ += text;
    return;
  }
  // Outside a key's filtering there is no key to attach the text to, as when a composition is
  // finished by other means, so it goes to the page as plain text.
  view->source_->commit_text({text});
}

OverlayPaneContainer::OverlayPaneContainer(GtkOverlay* overlay, std::function<double()> css_scale)
    : overlay_(overlay), css_scale_(std::move(css_scale)) {}

// Measured anew at each call, so the result follows the overlay's current allocation.
PaneContainerGeometry OverlayPaneContainer::geometry() const {
  PaneContainerGeometry geometry;
  geometry.flipped = true;
  geometry.width = gtk_widget_get_allocated_width(GTK_WIDGET(overlay_));
  geometry.height = gtk_widget_get_allocated_height(GTK_WIDGET(overlay_));
  // An empty function counts as a scale of 1.
  geometry.css_scale = css_scale_ ? css_scale_() : 1.0;
  return geometry;
}

std::unique_ptr<PaneSurface> OverlayPaneContainer::add_pane(std::shared_ptr<PaneSource> source,
                                                            const PaneFrame& frame) {
  // The view adds itself to the overlay when built and removes itself when destroyed, so the
  // returned pointer decides how long the pane stays.
  return std::make_unique<BrowserPaneView>(overlay_, std::move(source), frame);
}

}  // namespace tavolen::app::panes
