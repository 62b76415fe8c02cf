// The yardstick of the window benchmarks: a bare WebKitGTK window showing
// about:blank, built from the same libraries as the application. With
// --report-first-paint it prints "first-paint <ns since the epoch>" once the
// page has had two animation frames, as the application's page reports it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kPaintProbe =
    "requestAnimationFrame(() => requestAnimationFrame(() =>"
    "  window.webkit.messageHandlers.painted.postMessage('')));";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::printf(
      "first-paint %lld\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool report = false;
  for (int i = 1; i < argc; ++i)
    report = report || std::strcmp(argv[i], "--report-first-paint") == 0;
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (report) {
    WebKitUserScript* probe =
        webkit_user_script_new(kPaintProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "painted");
  }
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
