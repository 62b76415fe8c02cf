#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/desktop/file_drop_relay.h"
#include "app/shell/asset_scope.h"
#include "app/shell/command_message.h"
#include "app/shell/embedded_assets.h"

namespace tavolen::app::desktop {

struct WebviewOptions {
  // Lets WebKitWebDriver drive this window (a switch of the tests).
  bool allow_automation = false;
  // Paints the page through WebKit's compositor rather than in software
  // (see app/shell/webview_compositing.h).
  bool compositing = false;
};

// The main window: a GTK window holding the menu bar and a WebKitGTK view
// that shows the embedded interface from the application's own scheme (in
// an overlay, under the browser pane's tab views).
// Commands come in through the script message handler and are accepted
// only from the main frame of the application's origin; answers and events
// go out by script evaluation, and only into a page of that origin. All
// methods run on the main thread.
class WebviewWindow {
 public:
  using CommandSink = std::function<void(CommandMessage)>;

  WebviewWindow(std::span<const EmbeddedAsset> assets, std::shared_ptr<AssetScope> scope,
                WebviewOptions options, CommandSink on_command);
  ~WebviewWindow();
  WebviewWindow(const WebviewWindow&) = delete;
  WebviewWindow& operator=(const WebviewWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  GtkBox* layout() const { return layout_; }
  // Holds the web view, with the browser pane's views over it.
  GtkOverlay* overlay() const { return overlay_; }

  // Starts loading the interface's entry page.
  void load();

  // Answers invocation `id` of the page.
  void reply(std::uint64_t id, bool ok, const nlohmann::json& value);

  // Delivers an event to the page's listeners.
  void emit(std::string_view event, const nlohmann::json& payload);
  // The same with the payload as JSON text of ASCII characters only.
  void emit_text(std::string_view event, std::string_view payload);

  // Whether the view now shows a page of the application's own origin.
  bool shows_app_page() const;

 private:
  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);
  static void serve_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void serve_asset_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri,
                                 GError* error, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  void evaluate(const std::string& script);

  std::span<const EmbeddedAsset> assets_;
  std::shared_ptr<AssetScope> scope_;
  CommandSink on_command_;
  std::string token_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  GtkBox* layout_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  std::unique_ptr<FileDropRelay> file_drops_;
};

}  // namespace tavolen::app::desktop
