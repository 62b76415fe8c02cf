#include "app/desktop/webview_window.h"

#include <gio/gio.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/shell/bridge_script.h"
#include "app/shell/content_policy.h"
#include "app/shell/webview_config.h"
#include "base/log.h"

namespace tavolen::app::desktop {

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves bytes with their type and the content-security policy, if any.
void finish_with(WebKitURISchemeRequest* request, std::string bytes, std::string_view mime,
                 std::optional<std::string_view> policy) {
  const auto size = static_cast<gint64>(bytes.size());
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(*policy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// Whether a URI names a file of this computer ("file:", in any case).
bool is_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  return uri.size() >= kScheme.size() &&
         std::ranges::equal(uri.substr(0, kScheme.size()), kScheme,
                            [](char a, char b) { return g_ascii_tolower(a) == b; });
}

std::string_view uri_host(std::string_view uri) {
  const auto start = uri.find("://");
  if (start == std::string_view::npos) return {};
  uri.remove_prefix(start + 3);
  return uri.substr(0, uri.find_first_of("/?#"));
}

bool has_scheme(std::string_view uri, std::string_view scheme) {
  return uri.size() >= scheme.size() &&
         std::ranges::equal(uri.substr(0, scheme.size()), scheme,
                            [](char a, char b) { return g_ascii_tolower(a) == b; });
}

// Whether a frame of the interface may load `uri` under its content policy
// (frame-src: its own pages, blob:, and Google's pages over https); the
// policy is asked for frames too, and cannot tell them from the main frame.
bool may_be_frame_target(std::string_view uri) {
  if (has_scheme(uri, "blob:") || has_scheme(uri, "about:") || has_scheme(uri, "data:"))
    return true;
  if (!has_scheme(uri, "https://")) return false;
  const std::string_view host = uri_host(uri);
  return host.ends_with(".google.com") || host.ends_with(".googleusercontent.com");
}

}  // namespace

WebviewWindow::WebviewWindow(std::span<const EmbeddedAsset> assets,
                             std::shared_ptr<AssetScope> scope, WebviewOptions options,
                             CommandSink on_command)
    : assets_(assets),
      scope_(std::move(scope)),
      on_command_(std::move(on_command)),
      token_(new_bridge_token()) {
  context_ = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (std::string_view scheme : {kAppScheme, kAssetScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(),
                                         serve_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, std::string(kAssetScheme).c_str(),
                                         serve_asset_scheme, this, nullptr);
  if (options.allow_automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  // The bridge goes into the main frame of the application's pages only, so
  // neither a frame inside them nor a page elsewhere learns the token.
  const std::string origin_pattern = std::string(kAppOrigin) + "/*";
  const gchar* allow_list[] = {origin_pattern.c_str(), nullptr};
  const std::string script = bridge_script(token_);
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);
  const std::string channel(kCommandChannel);
  g_signal_connect(content_, ("script-message-received::" + channel).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, channel.c_str());

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
      "is-controlled-by-automation", options.allow_automation ? TRUE : FALSE, nullptr));
  g_object_ref_sink(view_);
  if (!options.compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  file_drops_ = std::make_unique<FileDropRelay>(
      GTK_WIDGET(view_), [this](std::string_view type, const std::vector<std::string>& paths,
                                std::optional<FileDropRelay::Point> at) {
        nlohmann::json event{{"type", type}, {"paths", paths}};
        if (at) {
          // The page's coordinates: the view's, over its zoom.
          const double zoom = webkit_web_view_get_zoom_level(view_);
          event["x"] = at->x / zoom;
          event["y"] = at->y / zoom;
        }
        emit(kFileDropEvent, event);
      });

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(kWebviewConfig.window_title).c_str());
  gtk_window_set_default_size(window_, kWebviewConfig.inner_width, kWebviewConfig.inner_height);
  GdkGeometry limits{};
  limits.min_width = kWebviewConfig.min_width;
  limits.min_height = kWebviewConfig.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  layout_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // The browser pane's tab views lie over the web view, in this overlay.
  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_box_pack_end(layout_, GTK_WIDGET(overlay_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(layout_));
  gtk_widget_show_all(GTK_WIDGET(layout_));
}

WebviewWindow::~WebviewWindow() {
  file_drops_.reset();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (view_) g_object_unref(view_);
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
}

void WebviewWindow::load() { webkit_web_view_load_uri(view_, std::string(kAppEntry).c_str()); }

bool WebviewWindow::shows_app_page() const {
  const gchar* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_app_uri(uri);
}

void WebviewWindow::evaluate(const std::string& script) {
  // Answers and events are the application's; a page loaded from elsewhere
  // never receives them.
  if (!shows_app_page()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebviewWindow::reply(std::uint64_t id, bool ok, const nlohmann::json& value) {
  evaluate(reply_script(id, ok, value));
}

void WebviewWindow::emit(std::string_view event, const nlohmann::json& payload) {
  evaluate(event_script(event, payload));
}

void WebviewWindow::emit_text(std::string_view event, std::string_view payload) {
  evaluate(event_script_text(event, payload));
}

void WebviewWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer self) {
  auto* window = static_cast<WebviewWindow*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::optional<CommandMessage> message;
  if (jsc_value_is_string(value) && window->shows_app_page()) {
    gchar* text = jsc_value_to_string(value);
    message = read_command_message(text, window->token_);
    g_free(text);
  }
  if (!message) {
    base::log().warn("refused an interface command from outside the application's page");
    return;
  }
  window->on_command_(std::move(*message));
}

void WebviewWindow::serve_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* window = static_cast<WebviewWindow*>(self);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || uri_host(uri) != "localhost") {
    finish_not_found(request);
    return;
  }
  const EmbeddedAsset* asset =
      find_embedded_asset(window->assets_, webkit_uri_scheme_request_get_path(request));
  if (asset == nullptr) {
    finish_not_found(request);
    return;
  }
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    base::log().error("{}", bytes.error().to_string());
    finish_not_found(request);
    return;
  }
  finish_with(request, std::move(*bytes), mime_type_for(asset->path),
              content_security_policy_for(asset->path));
}

void WebviewWindow::serve_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* window = static_cast<WebviewWindow*>(self);
  // Files of the vault are for the application's own page only.
  const auto file = window->shows_app_page()
                        ? window->scope_->resolve(webkit_uri_scheme_request_get_path(request))
                        : std::nullopt;
  if (!file) {
    finish_not_found(request);
    return;
  }
  GFile* source = g_file_new_for_path(file->c_str());
  GFileInputStream* stream = g_file_read(source, nullptr, nullptr);
  GFileInfo* info = stream ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                            nullptr, nullptr)
                           : nullptr;
  g_object_unref(source);
  if (info == nullptr) {
    if (stream) g_object_unref(stream);
    finish_not_found(request);
    return;
  }
  const gint64 size = g_file_info_get_size(info);
  g_object_unref(info);
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(file->c_str(), nullptr, 0, &uncertain);
  gchar* mime = g_content_type_get_mime_type(type);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), size);
  webkit_uri_scheme_response_set_content_type(response, mime ? mime : "application/octet-stream");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(mime);
  g_free(type);
}

gboolean WebviewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<WebviewWindow*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !window->shows_app_page())
    return FALSE;
  // A file or a link dropped where the page takes no drop, or a script's
  // change of the location, makes the view open it in place of the
  // interface; the interface never opens a local file or a page from
  // elsewhere itself.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (target == nullptr || is_app_uri(target)) return FALSE;
  // Nothing but a frame may go elsewhere, and only where the content policy
  // lets frames go (a main frame going there is stopped as its load starts,
  // see on_load_changed).
  if (!is_file_uri(target) && may_be_frame_target(target)) return FALSE;
  base::log().info("kept the interface in place of a page from elsewhere");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebviewWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The view's page is the interface and nothing else: a link dropped on the
  // window or a script's change of its location must not put a page from
  // elsewhere in its place (the way back would be to quit). The navigation
  // policy is asked for frames too, which may show other origins, so the
  // refusal comes here, where only the main frame's loads are reported: the
  // load is stopped before it commits, and the interface stays as it was.
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && is_app_uri(uri)) return;
  base::log().info("kept the interface in place of a page from elsewhere");
  webkit_web_view_stop_loading(view);
}

gboolean WebviewWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*,
                                       gpointer) {
  // A load from elsewhere that failed (or was stopped) never took the
  // interface's place; WebKit's page about the failure would.
  return failing_uri != nullptr && !is_app_uri(failing_uri) ? TRUE : FALSE;
}

void WebviewWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                          gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tavolen");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

WebKitWebView* WebviewWindow::on_automation_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the main window's own view.
  return static_cast<WebviewWindow*>(self)->view_;
}

}  // namespace tavolen::app::desktop
