#pragma once

#include <string_view>

namespace tavolen::app {

// The application's window and web content, fixed at build time.
struct WebviewConfig {
  std::string_view product_name = "Tavolen";
  std::string_view version = "0.1.0";
  std::string_view identifier = "app.tavolen.desktop";
  std::string_view window_label = "main";
  std::string_view window_title = "Tavolen";
  int inner_width = 1280;
  int inner_height = 832;
  int min_width = 720;
  int min_height = 480;
};

inline constexpr WebviewConfig kWebviewConfig{};

// The scheme and host the embedded interface is served from; its origin is
// the application's own and the only one whose main frame may invoke
// commands.
inline constexpr std::string_view kAppScheme = "tavolen";
inline constexpr std::string_view kAppOrigin = "tavolen://localhost";
inline constexpr std::string_view kAppEntry = "tavolen://localhost/index.html";
// Local files of the allowed directories: "asset://localhost/<encoded path>".
inline constexpr std::string_view kAssetScheme = "asset";

// The content-security policy of the embedded interface.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "img-src 'self' asset: data: https://www.google.com https://*.googleusercontent.com; "
    "media-src 'self' asset:; "
    "connect-src 'self' asset: ipc: http://ipc.localhost ws://localhost:* ws://127.0.0.1:* "
    "https://www.googleapis.com https://accounts.google.com; "
    "style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-eval' https://apis.google.com; "
    "worker-src 'self' blob:; "
    "child-src 'self' blob: https://*.google.com https://*.googleusercontent.com; "
    "frame-src 'self' blob: https://*.google.com https://*.googleusercontent.com";

// The policy of the scripts the page starts workers from, which a worker
// takes from its own script rather than from the page. Code-mode cells run
// there: no request may leave (no connect-src), and only the application's
// own scripts load, compiled at run time from a cell's text ('unsafe-eval'),
// so neither import() of a web, blob: or data: address nor a fetch gets out.
inline constexpr std::string_view kWorkerContentSecurityPolicy =
    "default-src 'none'; script-src tavolen: 'unsafe-eval'; connect-src 'none'";

// Whether a URI belongs to the application's own origin.
inline bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kAppOrigin) &&
         (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}

}  // namespace tavolen::app
