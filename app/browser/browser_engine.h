#pragma once

// The operations of one browser: a tab of the pane, or the off-screen browser
// of an agent's group. The tab model holds engines as shared references and
// hands them out; the pane commands and the agents' browser actions use them.
// Every operation may be called from any thread and none blocks: work is
// queued, and the operations that produce an answer for the core give it
// later, exactly once, through their reply target.

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"

namespace tavolen::app::browser {

// The answer to one "browser/command": its data, or its error, whose own
// text (Error::own_text) is what the model reads.
using CommandAnswer = std::expected<nlohmann::json, base::Error>;

// Where an engine's answer to one command goes; called exactly once, from
// any thread. The shell binds it to send_command_result with the command id.
using ReplyTarget = std::function<void(CommandAnswer)>;

// Simulated input, in the page's viewport coordinates (CSS pixels).
struct ClickInput {
  std::uint8_t button = 0;  // 2 is the right button, anything else the left one
  std::uint8_t count = 1;   // 0 counts as 1
};
struct MoveInput {};
struct KeyInput {
  std::string spec;  // a key name, or modifiers and a key name joined by "+"
};
struct TypeInput {
  std::string text;
};
struct PasteInput {
  std::string text;  // typed after a click at the point when x > 0 or y > 0
};
using OsInput = std::variant<ClickInput, MoveInput, KeyInput, TypeInput, PasteInput>;

struct DrawPoint {
  double x = 0;
  double y = 0;
};

// One screencast frame of an off-screen browser, as the interface is sent it.
struct ScreencastFrame {
  std::string data_base64;  // the JPEG image
  int width = 0;
  int height = 0;
};
using FrameSink = std::function<void(const ScreencastFrame&)>;

// Decides whether a request of a page (its navigation, a subresource, a
// fetch of its script) may go out: none lets it go, a text is why not. It
// may block (it resolves host names): never call it on a thread that must
// not wait.
using RequestGuard = std::function<std::optional<std::string>(const std::string& url)>;

class BrowserEngine {
 public:
  virtual ~BrowserEngine() = default;

  // Loads `url` (an absolute URL the caller has parsed). Fire and forget.
  virtual std::expected<void, base::Error> navigate(const std::string& url) = 0;
  // Runs `script` in the page; its value is not returned. Fire and forget.
  virtual std::expected<void, base::Error> eval(const std::string& script) = 0;
  // Runs `script` and answers with its value (a promise awaited).
  virtual void eval_reply(ReplyTarget reply, const std::string& script) = 0;
  // Answers with a PNG of the page.
  virtual void screenshot(ReplyTarget reply) = 0;
  // Sends trusted input at (x, y) and answers with the input's result object.
  virtual void os_input(ReplyTarget reply, OsInput input, double x, double y) = 0;
  // Presses at the first point, drags through the rest, releases at the last.
  virtual void os_draw(ReplyTarget reply, std::vector<DrawPoint> points, std::uint8_t button) = 0;
  // Ends the browser, without unload prompts. Later operations find no page.
  virtual void close() = 0;
  // Whether the browser has ended (closed, or the browser program died):
  // every later operation fails.
  virtual bool gone() const { return false; }
};

}  // namespace tavolen::app::browser
