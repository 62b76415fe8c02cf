#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/error.h"
#include "protocol/browser/command_result_params.h"
#include "runtime/broadcast.h"
#include "runtime/executor.h"
#include "runtime/oneshot.h"

namespace tavolen::core::panes {

// A pane's answer to a command: the action's result, or why there is none.
using PaneAnswer = std::expected<nlohmann::json, Error>;

// The error of a pane that answered a command with `text`, shown by it alone.
inline Error pane_error(std::string text) {
  return Error::with_text(Error::Kind::Rpc, std::move(text));
}

// Commands a connection's forwarder may fall behind on before it loses the
// oldest.
inline constexpr std::size_t kPaneCommandCapacity = 64;
inline constexpr std::chrono::seconds kPaneCommandTimeout{30};

// The core's request/reply channel to the application's panes. A call
// publishes the command object {"id", "action", "args", "group"?}, which the
// serve loop sends to the application as the notification "browser/command";
// the pane's answer comes back as the request "browser/commandResult" and is
// handed to `resolve`, which wakes the waiting call. Shared by every caller.
class PaneBridge {
 public:
  explicit PaneBridge(runtime::Executor executor,
                      std::chrono::steady_clock::duration timeout = kPaneCommandTimeout);

  // Every command published from now on.
  runtime::BroadcastReceiver<nlohmann::json> subscribe() const;

  // Publishes the command and waits for its answer: the pane's value or
  // error; errors shown by "the embedded browser isn't open — open the
  // Browser tab" when no connection is served, "browser command timed out"
  // when no answer comes in time and "browser command cancelled" when the
  // call can no longer be answered.
  runtime::Awaitable<PaneAnswer> call(std::string action, nlohmann::json args,
                                      std::optional<std::string> group);

  // Completes the call `id`; an answer for an id that no call waits for
  // (never handed out, timed out, answered before) is dropped.
  void resolve(std::uint64_t id, PaneAnswer answer);

  // Calls waiting for their answer.
  std::size_t pending_count() const;

 private:
  struct Pending {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, runtime::OneshotSender<PaneAnswer>> slots;
    std::optional<runtime::OneshotSender<PaneAnswer>> take(std::uint64_t id);
  };

  static runtime::Awaitable<void> expire(std::shared_ptr<Pending> pending, std::uint64_t id,
                                         std::chrono::steady_clock::duration timeout);

  runtime::Executor executor_;
  std::chrono::steady_clock::duration timeout_;
  runtime::BroadcastSender<nlohmann::json> commands_;
  std::shared_ptr<Pending> pending_;
  std::atomic<std::uint64_t> next_id_{1};
};

// The request "browser/commandResult": resolves the call and answers null;
// without an id (none that is a non-negative integer) it fails as invalid
// params "missing id". A failed answer without an error text reads "browser
// command failed".
std::expected<nlohmann::json, Error> handle_command_result(
    PaneBridge& bridge, const protocol::BrowserCommandResultParams& params);

}  // namespace tavolen::core::panes
