/*
 * Sends commands to the embedded browser and matches the answers that come back later to the calls
 * waiting for them. Each call reserves a slot under a new id, broadcasts the command with that id
 * and suspends. An incoming result or the call's timer then takes the slot and wakes the call.
 */
#include "core/panes/pane_bridge.h"

#include <utility>

#include "runtime/sleep.h"
#include "runtime/task.h"

namespace tavolen::core::panes {

// Finding and erasing happen under one lock, so a slot is handed out once and a second taker gets
// nullopt. The caller sends after the lock is released.
std::optional<runtime::OneshotSender<PaneAnswer>> PaneBridge::Pending::take(std::uint64_t id) {
  std::lock_guard lock(mutex);
  const auto found = slots.find(id);
  if (found == slots.end()) return std::nullopt;
  auto slot = std::move(found->second);
  slots.erase(found);
  return slot;
}

PaneBridge::PaneBridge(runtime::Executor executor, std::chrono::steady_clock::duration timeout)
    : executor_(std::move(executor)), timeout_(timeout), pending_(std::make_shared<Pending>()) {
  // The first receiver goes at once: until a connection subscribes, a call
  // has nobody to reach.
  auto [sender, first] = runtime::broadcast<nlohmann::json>(executor_, kPaneCommandCapacity);
  commands_ = std::move(sender);
}

runtime::BroadcastReceiver<nlohmann::json> PaneBridge::subscribe() const {
  return commands_.subscribe();
}

std::size_t PaneBridge::pending_count() const {
  std::lock_guard lock(pending_->mutex);
  return pending_->slots.size();
}

// Holds the pending table by shared_ptr and not through the bridge, so the table stays alive while
// the timer sleeps.
runtime::Awaitable<void> PaneBridge::expire(std::shared_ptr<Pending> pending, std::uint64_t id,
                                            std::chrono::steady_clock::duration timeout) {
  auto waiting = runtime::sleep_for(timeout);
  co_await std::move(waiting);
  // Whoever takes the slot first, the answer or this time-out, completes it.
  if (auto slot = pending->take(id)) {
    slot->send(std::unexpected(Error::internal("browser command timed out")));
  }
}

runtime::Awaitable<PaneAnswer> PaneBridge::call(std::string action, nlohmann::json args,
                                                std::optional<std::string> group) {
  const std::uint64_t id = next_id_.fetch_add(1);
  auto [slot, reply] = runtime::oneshot<PaneAnswer>(executor_);
  {
    // The slot stands before the command goes out, so no answer can come
    // before it.
    std::lock_guard lock(pending_->mutex);
    pending_->slots.emplace(id, std::move(slot));
  }
  nlohmann::json command{{"id", id}, {"action", std::move(action)}, {"args", std::move(args)}};
  if (group) command["group"] = std::move(*group);
  if (commands_.receiver_count() == 0) {
    // No timer runs yet, so the slot must be removed here or it would stay in the table and in
    // pending_count.
    pending_->take(id);
    co_return std::unexpected(
        Error::internal("the embedded browser isn't open — open the Browser tab"));
  }
  commands_.send(command);
  // Aborted when this call ends, whichever way.
  auto timer = runtime::spawn(executor_, expire(pending_, id, timeout_));
  auto receiving = reply.recv();
  auto answer = co_await std::move(receiving);
  // A time-out arrives as an answer holding an error; this branch is for a reply that ended
  // without any answer.
  if (!answer) {
    co_return std::unexpected(Error::with_text(Error::Kind::Canceled, "browser command cancelled"));
  }
  co_return std::move(*answer);
}

void PaneBridge::resolve(std::uint64_t id, PaneAnswer answer) {
  // An answer with an unknown id, or one that comes after the time-out, is dropped silently.
  if (auto slot = pending_->take(id)) slot->send(std::move(answer));
}

std::expected<nlohmann::json, Error> handle_command_result(
    PaneBridge& bridge, const protocol::BrowserCommandResultParams& params) {
  // Without an id there is no call to wake. A failed command is not an error of this request: it
  // goes to the waiting call, and the sender still gets null.
  if (!params.id) return std::unexpected(Error::invalid_params("missing id"));
  if (params.ok) {
    bridge.resolve(*params.id, params.data.value_or(nlohmann::json()));
  } else {
    bridge.resolve(*params.id,
                   std::unexpected(pane_error(params.error.value_or("browser command failed"))));
  }
  return nlohmann::json();
}

}  // namespace tavolen::core::panes
