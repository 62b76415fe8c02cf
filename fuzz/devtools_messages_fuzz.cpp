// fuzz-library: tavolen_app_chromium
// What Chromium writes on the DevTools pipe, as the pane reads it: the bytes
// in pieces through the message framer, each whole message parsed as the
// connection parses it and handed to a tab's session with calls of every
// kind waiting. Each call is answered exactly once, whatever the messages
// say (a response, an error, a wrong id, an event, a screencast frame), and
// the framer never holds more than its cap.
//
// Input: the first byte picks the size of the pieces (1 to 64 bytes); the
// rest is the pipe's bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>
#include <vector>

#include "app/chromium/cdp_session.h"
#include "app/chromium/devtools_connection.h"
#include "app/chromium/message_framer.h"

namespace {

using namespace tavolen::app::chromium;
using nlohmann::json;

constexpr std::size_t kCap = 1 << 16;

// One connection for the whole run; what the session sends is read and
// dropped by a thread of its own, as Chromium would read it.
std::shared_ptr<DevToolsConnection> connection() {
  static const std::shared_ptr<DevToolsConnection> open = [] {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    std::thread([fd = pair[0]] {
      char sink[65536];
      while (::read(fd, sink, sizeof sink) > 0) {
      }
    }).detach();
    return DevToolsConnection::open(pair[1]);
  }();
  return open;
}

// How often each waiting call was answered.
struct Answers {
  std::vector<std::unique_ptr<std::atomic<int>>> counts;
  std::atomic<int>& next() { return *counts.emplace_back(std::make_unique<std::atomic<int>>(0)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Calls time out soon, so a long run keeps few of their timers.
  auto session = CdpSession::attach(connection(), "S", std::chrono::seconds(2));
  if (!session) std::abort();
  Answers answers;
  // Calls 1 to 4, of each kind the pane makes.
  auto& plain = answers.next();
  (*session)->call("Page.navigate", {{"url", "about:blank"}}, [&plain](CallOutcome) { ++plain; });
  for (const auto kind : {CallKind::Eval, CallKind::Screenshot, CallKind::Eval}) {
    auto& count = answers.next();
    (*session)->call_for(kind, "Runtime.evaluate", {{"expression", "1"}},
                         [&count](tavolen::app::browser::CommandAnswer) { ++count; });
  }
  (*session)->set_event_handler([](const std::string&, const json&) {});
  (*session)->start_screencast({}, [](const tavolen::app::browser::ScreencastFrame& frame) {
    if (frame.width < 0 || frame.height < 0) std::abort();
  });

  MessageFramer framer(kCap);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    auto messages = framer.feed(bytes.substr(at, piece));
    if (!messages) break;  // over the cap: the connection would end here
    if (framer.pending() > kCap) std::abort();
    for (const auto& text : *messages) {
      if (text.size() > kCap) std::abort();
      const json message = json::parse(text, nullptr, false);
      if (message.is_discarded() || !message.is_object()) continue;
      (*session)->on_message(message);
    }
  }
  // The end of the session answers whatever still waits.
  (*session)->detach(tavolen::base::Error::internal("end of input"));
  for (const auto& count : answers.counts) {
    if (count->load() != 1) std::abort();
  }
  return 0;
}
