#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/error.h"
#include "testing/error_printer.h"

namespace tavolen::testing {

// A WebKitWebDriver process on a free local port, started with the given
// changes to this process's environment (a value of none unsets the
// variable); the browser it launches inherits that environment. Stopped
// when dropped.
class WebDriverServer {
 public:
  using EnvChanges = std::map<std::string, std::optional<std::string>>;

  static std::expected<std::unique_ptr<WebDriverServer>, base::Error> start(
      const EnvChanges& env, std::chrono::milliseconds ready_within = std::chrono::seconds(20));
  ~WebDriverServer();

  const std::string& url() const { return url_; }
  pid_t pid() const { return pid_; }

 private:
  WebDriverServer(pid_t pid, std::string url) : pid_(pid), url_(std::move(url)) {}
  pid_t pid_;
  std::string url_;
};

// One WebDriver session: scripts, navigation and screenshots in the
// browsing context the driver's browser gives it. Deleted when dropped.
class WebDriverSession {
 public:
  // A command's value, or what failed: the transfer (kind Http), the
  // driver's answer ("<error>: <message>", kind Rpc) or the session itself.
  using Result = std::expected<nlohmann::json, base::Error>;

  static std::expected<std::unique_ptr<WebDriverSession>, base::Error> create(
      const std::string& server_url, const nlohmann::json& capabilities);
  ~WebDriverSession();

  // The script's return value; the async form resolves with what the script
  // passes to its last argument (a callback).
  Result execute(const std::string& script, nlohmann::json args = nlohmann::json::array());
  Result execute_async(const std::string& script, nlohmann::json args = nlohmann::json::array());
  Result current_url();
  Result navigate(const std::string& url);
  Result set_script_timeout(std::chrono::milliseconds timeout);
  // Scripts run in the frame of the element (as a script returned it), or
  // again in the parent frame.
  Result switch_to_frame(const nlohmann::json& element);
  Result switch_to_parent_frame();
  // The first element the CSS selector matches, as a reference that scripts
  // and the element commands below take.
  Result find_element(const std::string& css_selector);
  // Types the text into the element key by key, as a person would.
  Result send_keys(const nlohmann::json& element, const std::string& text);
  Result click(const nlohmann::json& element);
  // Presses and releases each key of the text in turn wherever the focus is
  // (WebDriver's key actions), as a person types without aiming anywhere.
  Result press_keys(const std::string& text);
  // Presses the left button at the element's centre, moves the pointer by
  // (dx, dy) in `steps` moves and releases it there, as a person drags.
  Result drag_by(const nlohmann::json& element, int dx, int dy, int steps = 5);
  // The PNG bytes of the window's content.
  std::expected<std::string, base::Error> screenshot_png();

  // Runs `script` until it returns something other than null, false or
  // undefined, at most `limit`; that value, or the last error.
  Result wait_for(const std::string& script,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  WebDriverSession(std::string base) : base_(std::move(base)) {}
  Result command(const char* method, const std::string& path, const nlohmann::json& body);
  std::string base_;  // <server>/session/<id>
};

// The id inside an element reference ({"element-6066-...": id}); empty
// when it is not one.
std::string element_id(const nlohmann::json& element);

// Decodes standard Base64; none for malformed input.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tavolen::testing
