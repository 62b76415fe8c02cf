/*
 * Drives a real browser over the WebDriver protocol. WebDriverServer::start launches
 * WebKitWebDriver on a loopback port and polls it until it answers; WebDriverSession::create then
 * opens a session and keeps its URL. Session commands pass through http_json, which does one
 * blocking exchange, and value_of, which separates results from protocol errors. The server should
 * outlive its sessions, because a session's destructor still sends it a request.
 */
#include "testing/webdriver.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "base/child_exit.h"
#include "base/spawn.h"
#include "base/try.h"

extern char** environ;

namespace tavolen::testing {

namespace {

using nlohmann::json;

// A local port that was free a moment ago.
std::optional<int> free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  std::optional<int> port;
  // The port in the address is zero, so bind lets the kernel choose one and getsockname writes the
  // choice back.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// libcurl may deliver the answer in several chunks, hence the append. Returning a different count
// than it passed would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

base::Error driver_error(std::string text) { return base::Error::internal(std::move(text)); }

// One HTTP exchange with a JSON body; the parsed answer, or what failed.
std::expected<json, base::Error> http_json(const char* method, const std::string& url,
                                           const std::optional<json>& body) {
  CURL* curl = curl_easy_init();
  std::string answer;
  // POSTFIELDS keeps a pointer and makes no copy, so the payload has to live until the transfer is
  // done.
  const std::string payload = body ? body->dump() : std::string();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  // The limit covers the whole exchange, so a script that is allowed to run longer than 120
  // seconds is cut off here with an Http error.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  // Proxies set in the environment are bypassed for all hosts, so requests to the loopback driver
  // go there directly.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // This covers failed transfers alone. An HTTP error status still comes through as an answer,
  // whose body value_of turns into an error.
  if (code != CURLE_OK) {
    return std::unexpected(
        base::Error::with_text(base::Error::Kind::Http, std::string(curl_easy_strerror(code))));
  }
  // With exceptions switched off, malformed text gives a discarded value to test for.
  auto parsed = json::parse(answer, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(driver_error("not JSON: " + answer));
  return parsed;
}

// The "value" of a WebDriver answer, or its error.
WebDriverSession::Result value_of(std::expected<json, base::Error> answer) {
  json value = TRY(std::move(answer)).value("value", json());
  // WebDriver reports a failure inside "value": {"error": "no such element", "message": "m"}
  // becomes the Rpc error "no such element: m".
  if (value.is_object() && value.contains("error")) {
    return std::unexpected(base::Error::with_text(
        base::Error::Kind::Rpc,
        value["error"].get<std::string>() + ": " + value.value("message", std::string())));
  }
  return value;
}

// Inherited variables that are named in the changes are left out first, so no name appears twice.
// A change without a value therefore removes the variable.
std::vector<std::string> environment_with(const WebDriverServer::EnvChanges& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!changes.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

}  // namespace

std::expected<std::unique_ptr<WebDriverServer>, base::Error> WebDriverServer::start(
    const EnvChanges& env, std::chrono::milliseconds ready_within) {
  const auto port = free_port();
  if (!port) return std::unexpected(driver_error("no free port"));
  base::SpawnPlan plan;
  plan.program = "WebKitWebDriver";
  plan.search_path = true;
  plan.argv = {plan.program, "--port=" + std::to_string(*port)};
  plan.env = environment_with(env);
  const auto pid = base::spawn(plan);
  if (!pid) {
    return std::unexpected(driver_error("WebKitWebDriver cannot start: " + pid.error().own_text()));
  }
  // Ownership is taken before the wait, so giving up below also ends the driver process through
  // the destructor.
  std::unique_ptr<WebDriverServer> server(
      new WebDriverServer(*pid, "http://127.0.0.1:" + std::to_string(*port)));
  const auto deadline = std::chrono::steady_clock::now() + ready_within;
  // Any JSON answer ends the wait. The deadline is looked at after a failed request, so at least
  // one is made even with a zero limit.
  while (!http_json("GET", server->url() + "/status", std::nullopt)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(driver_error("WebKitWebDriver did not answer"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return server;
}

WebDriverServer::~WebDriverServer() {
  ::kill(pid_, SIGTERM);
  (void)base::reap(pid_);
}

std::expected<std::unique_ptr<WebDriverSession>, base::Error> WebDriverSession::create(
    const std::string& server_url, const json& capabilities) {
  const json answer = TRY(
      value_of(http_json("POST", server_url + "/session", json{{"capabilities", capabilities}})));
  // The id is read from the unwrapped "value", and becomes part of the URL that prefixes the
  // session's later requests.
  const std::string id = answer.value("sessionId", std::string());
  if (id.empty()) return std::unexpected(driver_error("no session id in " + answer.dump()));
  return std::unique_ptr<WebDriverSession>(new WebDriverSession(server_url + "/session/" + id));
}

// Ending the session is a courtesy: the driver ends it anyway when it exits.
// NOLINTNEXTLINE(bugprone-exception-escape): throws only on allocation failure
WebDriverSession::~WebDriverSession() { (void)http_json("DELETE", base_, std::nullopt); }

WebDriverSession::Result WebDriverSession::command(const char* method, const std::string& path,
                                                   const json& body) {
  // Comparing as string_view compares the text, not the pointers. A GET drops its body, which is
  // why callers may pass an empty one.
  return value_of(
      http_json(method, base_ + path,
                std::string_view(method) == "GET" ? std::nullopt : std::optional<json>(body)));
}

// The script is run as a function body: it needs a "return" to give a result and finds args in
// "arguments".
WebDriverSession::Result WebDriverSession::execute(const std::string& script, json args) {
  return command("POST", "/execute/sync", json{{"script", script}, {"args", std::move(args)}});
}

// The driver adds a callback as the last argument, and the result is what the script passes to it.
// The session's script timeout bounds the wait.
WebDriverSession::Result WebDriverSession::execute_async(const std::string& script, json args) {
  return command("POST", "/execute/async", json{{"script", script}, {"args", std::move(args)}});
}

WebDriverSession::Result WebDriverSession::current_url() { return command("GET", "/url", {}); }

WebDriverSession::Result WebDriverSession::navigate(const std::string& url) {
  return command("POST", "/url", json{{"url", url}});
}

WebDriverSession::Result WebDriverSession::set_script_timeout(std::chrono::milliseconds timeout) {
  // Naming just "script" leaves the page load and implicit timeouts as they were.
  return command("POST", "/timeouts", json{{"script", timeout.count()}});
}

// Takes the element value as find_element returned it; a null selects the top-level page.
WebDriverSession::Result WebDriverSession::switch_to_frame(const json& element) {
  return command("POST", "/frame", json{{"id", element}});
}

WebDriverSession::Result WebDriverSession::switch_to_parent_frame() {
  // The body must be an object: json::object() is sent as {}, while a default json would be sent
  // as null.
  return command("POST", "/frame/parent", json::object());
}

WebDriverSession::Result WebDriverSession::find_element(const std::string& css_selector) {
  return command("POST", "/element", json{{"using", "css selector"}, {"value", css_selector}});
}

WebDriverSession::Result WebDriverSession::send_keys(const json& element, const std::string& text) {
  // The element has to be one that find_element returned, since element_id gives an empty string
  // for other values.
  return command("POST", "/element/" + element_id(element) + "/value", json{{"text", text}});
}

WebDriverSession::Result WebDriverSession::click(const json& element) {
  return command("POST", "/element/" + element_id(element) + "/click", json::object());
}

// The keys go to whatever has the focus, unlike send_keys, which names an element.
WebDriverSession::Result WebDriverSession::press_keys(const std::string& text) {
  json keys = json::array();
  // One action per character (a UTF-8 sequence), pressed and released.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    // Bytes of the form 10xxxxxx continue a character: "é" is C3 A9, so A9 is taken along and the
    // length is 2.
    while (at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
      ++length;
    const std::string key = text.substr(at, length);
    keys.push_back({{"type", "keyDown"}, {"value", key}});
    keys.push_back({{"type", "keyUp"}, {"value", key}});
    at += length;
  }
  const json actions =
      json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", std::move(keys)}}});
  TRY(command("POST", "/actions", json{{"actions", actions}}));
  // Releases the session's input state, so no key or modifier carries over into later actions.
  return value_of(http_json("DELETE", base_ + "/actions", std::nullopt));
}

WebDriverSession::Result WebDriverSession::drag_by(const json& element, int dx, int dy, int steps) {
  json moves = json::array();
  // An offset of 0, 0 from an element origin is the element's centre, where the drag starts.
  moves.push_back(
      {{"type", "pointerMove"}, {"duration", 0}, {"origin", element}, {"x", 0}, {"y", 0}});
  moves.push_back({{"type", "pointerDown"}, {"button", 0}});
  // At least one step keeps the divisions below defined and makes sure the pointer moves before it
  // is released.
  steps = std::max(steps, 1);
  for (int step = 1; step <= steps; ++step) {
    // Each move is the difference of two rounded totals, so the moves add up to the full distance:
    // 10 in 3 steps gives 3, 3 and 4, where 10 / 3 each time would stop at 9.
    moves.push_back({{"type", "pointerMove"},
                     {"duration", 20},
                     {"origin", "pointer"},
                     {"x", dx * step / steps - dx * (step - 1) / steps},
                     {"y", dy * step / steps - dy * (step - 1) / steps}});
  }
  moves.push_back({{"type", "pointerUp"}, {"button", 0}});
  const json actions = json::array({{{"type", "pointer"},
                                     {"id", "mouse"},
                                     {"parameters", {{"pointerType", "mouse"}}},
                                     {"actions", std::move(moves)}}});
  TRY(command("POST", "/actions", json{{"actions", actions}}));
  return value_of(http_json("DELETE", base_ + "/actions", std::nullopt));
}

std::expected<std::string, base::Error> WebDriverSession::screenshot_png() {
  const json answer = TRY(command("GET", "/screenshot", {}));
  // A result of another kind would make get<std::string>() throw, so it is turned into an error
  // first.
  if (!answer.is_string()) return std::unexpected(driver_error("no image in " + answer.dump()));
  auto bytes = decode_base64(answer.get<std::string>());
  if (!bytes) return std::unexpected(driver_error("malformed Base64"));
  return *bytes;
}

WebDriverSession::Result WebDriverSession::wait_for(const std::string& script,
                                                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // This error is returned when the limit is zero or negative, as the script then never runs.
  Result last = std::unexpected(driver_error("not run"));
  while (std::chrono::steady_clock::now() < deadline) {
    last = execute(script);
    // Null and false mean "not yet"; other values end the wait, even 0 or an empty string. A
    // script error is retried too, since the page may still be loading.
    if (last && !last->is_null() && *last != json(false)) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A value left here is null or false, so it becomes an error that names the script. Otherwise
  // the last script error is returned as it was.
  if (last) {
    return std::unexpected(driver_error("still " + last->dump() + " after waiting for: " + script));
  }
  return last;
}

std::string element_id(const json& element) {
  // The WebDriver standard fixes this key for element references.
  constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
  // For a value that is not an object, found equals end(), so the check below stops before reading
  // it.
  const auto found = element.is_object() ? element.find(kElementKey) : element.end();
  return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Four characters decode to at most three bytes, so this is room enough for the decoder.
  std::string bytes(text.size() / 4 * 3, '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, which have to be cut off: "TQ==" decodes to 3
  // bytes, and taking away 2 leaves "M".
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  bytes.resize(static_cast<std::size_t>(size) - padding);
  return bytes;
}

}  // namespace tavolen::testing
