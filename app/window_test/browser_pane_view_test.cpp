// The browser pane's tab view in a real GTK window under Xvfb: a pane
// mounted through the registry over a stand-in web view stays hidden until
// resized, then starts its tab's screencast at its size, paints a frame
// pushed from another thread at the placed rectangle (read back from the X
// server), passes a click made with XTest to the tab, and stops the
// screencast and shows the web view again when hidden.

#include "app/panes/browser_pane_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "app/panes/pane_registry.h"
#include "app/panes/testing/solid_jpeg.h"
#include "app/window_test/main_loop_wait.h"
#include "app/window_test/xtest_input.h"

namespace tavolen::app::panes {
namespace {

using window_test::run_until;

MainThread gtk_main_thread() {
  return {[](std::function<void()> work) {
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) {
                  (*static_cast<std::function<void()>*>(data))();
                  return G_SOURCE_REMOVE;
                },
                new std::function<void()>(std::move(work)),
                [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
          },
          [id = std::this_thread::get_id()] { return std::this_thread::get_id() == id; }};
}

using tavolen::testing::jpeg_base64;

// The tab's browser: records what the pane asks of it and the input it sends.
class RecordingSource final : public PaneSource {
 public:
  void start_screencast(const ScreencastRequest& request, FrameCallback on_frame) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    receiver = std::move(on_frame);
  }
  void stop_screencast() override {
    std::lock_guard lock(mutex);
    ++stops;
  }
  void acknowledge_frame(std::int64_t session_id) override {
    std::lock_guard lock(mutex);
    acks.push_back(session_id);
  }
  void mouse(const PaneMouseEvent& event) override {
    if (event.action != MouseAction::Moved) mice.push_back(event);
  }
  void key(const PaneKeyEvent& event) override { keys.push_back(event); }
  void commit_text(const PaneTextCommit& commit) override { commits.push_back(commit.text); }

  std::mutex mutex;
  std::vector<PaneKeyEvent> keys;
  std::vector<std::string> commits;
  std::vector<ScreencastRequest> requests;
  FrameCallback receiver;
  int stops = 0;
  std::vector<std::int64_t> acks;
  std::vector<PaneMouseEvent> mice;
};

class NullEngine final : public browser::BrowserEngine {
 public:
  std::expected<void, base::Error> navigate(const std::string&) override { return {}; }
  std::expected<void, base::Error> eval(const std::string&) override { return {}; }
  void eval_reply(browser::ReplyTarget, const std::string&) override {}
  void screenshot(browser::ReplyTarget) override {}
  void os_input(browser::ReplyTarget, browser::OsInput, double, double) override {}
  void os_draw(browser::ReplyTarget, std::vector<browser::DrawPoint>, std::uint8_t) override {}
  void close() override { closed = true; }
  bool closed = false;
};

gboolean paint_white(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  return TRUE;
}

class BrowserPaneViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTK's own input method, whatever the machine has configured.
    g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  BrowserPaneViewTest() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    overlay_ = GTK_OVERLAY(gtk_overlay_new());
    GtkWidget* web_view = gtk_drawing_area_new();  // stands in for the web view
    g_signal_connect(web_view, "draw", G_CALLBACK(paint_white), nullptr);
    gtk_container_add(GTK_CONTAINER(overlay_), web_view);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
    gtk_widget_show_all(window_);
    registry_->set_container(std::make_shared<OverlayPaneContainer>(overlay_));
  }

  ~BrowserPaneViewTest() override {
    registry_->remove_windowed_panes();
    gtk_widget_destroy(window_);
  }

  // The colour (0xRRGGBB) the X server shows at the window's (x, y).
  std::uint32_t shown_at(int x, int y) {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window_), x, y, 1, 1);
    if (shot == nullptr) return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_read_pixels(shot);
    const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    g_object_unref(shot);
    return rgb;
  }

  static bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d > 12 || d < -12) return false;
    }
    return true;
  }

  GtkWidget* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  std::shared_ptr<PaneRegistry> registry_ =
      std::make_shared<PaneRegistry>(gtk_main_thread(), [](const std::string&) {});
};

TEST_F(BrowserPaneViewTest, AShownPanePaintsItsFramesAtItsPlaceAndTakesClicks) {
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window_); }));
  auto source = std::make_shared<RecordingSource>();
  auto engine = std::make_shared<NullEngine>();
  const PaneRect rect{50, 40, 120, 80};
  ASSERT_TRUE(registry_->mount_pane(1, "http://127.0.0.1/", rect, {engine, source}));

  // Hidden until resized: no screencast, the web view shows through.
  ASSERT_TRUE(run_until([&] { return near(shown_at(110, 80), 0xFFFFFF); }));
  EXPECT_TRUE(source->requests.empty());

  registry_->resize_pane(1, rect);
  ASSERT_TRUE(run_until([&] {
    std::lock_guard lock(source->mutex);
    return source->receiver != nullptr;
  }));
  EXPECT_EQ(source->requests.front(), (ScreencastRequest{120, 80, 1.0, 120, 80, 80}));

  // A frame from the reader's thread, acknowledged and painted in place.
  std::thread([&] {
    FrameCallback receive;
    {
      std::lock_guard lock(source->mutex);
      receive = source->receiver;
    }
    receive({jpeg_base64(120, 80, 0xD02010), 120, 80, 42});
  }).join();
  EXPECT_EQ(source->acks, (std::vector<std::int64_t>{42}));
  ASSERT_TRUE(run_until([&] { return near(shown_at(110, 80), 0xD02010); }));
  EXPECT_TRUE(near(shown_at(52, 42), 0xD02010));
  EXPECT_TRUE(near(shown_at(167, 117), 0xD02010));
  EXPECT_TRUE(near(shown_at(47, 37), 0xFFFFFF));
  EXPECT_TRUE(near(shown_at(173, 123), 0xFFFFFF));

  // A click from the X server reaches the tab in the pane's coordinates.
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window_), &origin_x, &origin_y);
  testing::xtest_click(origin_x + 80, origin_y + 70);
  ASSERT_TRUE(run_until([&] { return source->mice.size() >= 2; }));
  const PaneMouseEvent& press = source->mice[0];
  EXPECT_EQ(press.action, MouseAction::Pressed);
  EXPECT_EQ(press.button, MouseButton::Left);
  EXPECT_EQ(press.click_count, 1);
  EXPECT_EQ(press.buttons, kButtonsLeft);
  EXPECT_DOUBLE_EQ(press.x, 30);
  EXPECT_DOUBLE_EQ(press.y, 30);
  EXPECT_EQ(source->mice[1].action, MouseAction::Released);
  EXPECT_EQ(source->mice[1].buttons, 0);

  // Hidden again: the screencast stops and the web view shows.
  registry_->set_pane_hidden(1, true);
  ASSERT_TRUE(run_until([&] { return near(shown_at(110, 80), 0xFFFFFF); }));
  EXPECT_EQ(source->stops, 1);

  registry_->destroy_pane(1);
  ASSERT_TRUE(run_until([&] { return engine->closed; }));
  EXPECT_EQ(registry_->live_pane_count(), 0u);
}

// Whether GDK delivers presses to the widget: it drops them for a window
// that is not on screen yet.
bool viewable(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  return window != nullptr && gdk_window_is_viewable(window);
}

GdkSeat* default_seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

// Delivers a key event to the focused `widget` as GDK would from the X
// server: through the main loop's dispatch, to its window first.
void send_key(GtkWidget* widget, bool pressed, unsigned keyval, unsigned state,
              unsigned x_keycode) {
  GdkEvent* event = gdk_event_new(pressed ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = state;
  event->key.keyval = keyval;
  event->key.hardware_keycode = static_cast<guint16>(x_keycode);
  gdk_event_set_device(event, gdk_seat_get_keyboard(default_seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST_F(BrowserPaneViewTest, KeysAndComposedTextGoToTheTab) {
  auto source = std::make_shared<RecordingSource>();
  BrowserPaneView view(overlay_, source, {10, 10, 100, 100});
  view.set_hidden(false);
  ASSERT_TRUE(run_until([&] { return viewable(view.widget()); }));
  gtk_widget_grab_focus(view.widget());

  send_key(view.widget(), true, GDK_KEY_a, 0, 38);
  send_key(view.widget(), false, GDK_KEY_a, 0, 38);
  ASSERT_EQ(source->keys.size(), 3u);
  EXPECT_EQ(source->keys[0],
            (PaneKeyEvent{KeyAction::RawKeyDown, 65, 38, "a", "KeyA", "", 0, false, false}));
  EXPECT_EQ(source->keys[1],
            (PaneKeyEvent{KeyAction::Char, 65, 38, "a", "KeyA", "a", 0, false, false}));
  EXPECT_EQ(source->keys[2].action, KeyAction::KeyUp);

  // A shortcut: the key alone, no character.
  source->keys.clear();
  send_key(view.widget(), true, GDK_KEY_a, GDK_CONTROL_MASK, 38);
  ASSERT_EQ(source->keys.size(), 1u);
  EXPECT_EQ(source->keys[0].action, KeyAction::RawKeyDown);
  EXPECT_EQ(source->keys[0].modifiers, kModifierCtrl);

  // A dead key composes: nothing until the letter, which brings its accent.
  source->keys.clear();
  send_key(view.widget(), true, GDK_KEY_dead_acute, 0, 48);
  EXPECT_TRUE(source->keys.empty());
  send_key(view.widget(), true, GDK_KEY_e, 0, 26);
  ASSERT_EQ(source->keys.size(), 2u);
  EXPECT_EQ(source->keys[0].windows_key_code, 69);
  EXPECT_EQ(source->keys[1].text, "\xC3\xA9");
  EXPECT_TRUE(source->commits.empty());
}

TEST_F(BrowserPaneViewTest, WheelNotchesScrollTheTab) {
  auto source = std::make_shared<RecordingSource>();
  BrowserPaneView view(overlay_, source, {10, 10, 100, 100});
  view.set_hidden(false);
  ASSERT_TRUE(run_until([&] { return viewable(view.widget()); }));
  for (GdkScrollDirection direction : {GDK_SCROLL_DOWN, GDK_SCROLL_LEFT}) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view.widget())));
    event->scroll.direction = direction;
    event->scroll.x = 20;
    event->scroll.y = 30;
    event->scroll.state = GDK_SHIFT_MASK;
    gdk_event_set_device(event, gdk_seat_get_pointer(default_seat()));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  ASSERT_EQ(source->mice.size(), 2u);
  EXPECT_EQ(source->mice[0], (PaneMouseEvent{MouseAction::Wheel, 20, 30, MouseButton::None, 0, 0,
                                             kModifierShift, 0, kWheelNotchPixels}));
  EXPECT_EQ(source->mice[1].delta_x, -kWheelNotchPixels);
  EXPECT_EQ(source->mice[1].delta_y, 0);
}

}  // namespace
}  // namespace tavolen::app::panes
