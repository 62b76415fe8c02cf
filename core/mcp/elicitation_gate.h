#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/mcp/elicitation.h"
#include "runtime/broadcast.h"
#include "runtime/executor.h"
#include "runtime/oneshot.h"

namespace tavolen::core::mcp {

// Carries a server's elicitation request to the user interface and the
// user's answer back to the waiting server. Requests are announced on a
// broadcast channel; the answer comes through `respond` with the request's
// id. Nothing is stored: pending requests exist only while the process runs.
//
// Ids are unique among pending requests: a server that names its request
// with an id another request still waits under is declined at once, so no
// server can answer, replace or cancel another's request. Each server has at
// most one request pending: a second one while the first waits is declined
// at once, so a server cannot pile up prompts in front of the user.
//
// One gate per MCP connection manager, shared by reference; any thread may
// respond while requests wait on the runtime.
class ElicitationGate {
 public:
  static constexpr std::size_t kAnnouncementCapacity = 64;
  static constexpr std::chrono::seconds kDefaultAnswerWait{120};

  explicit ElicitationGate(std::chrono::steady_clock::duration answer_wait = kDefaultAnswerWait);
  ElicitationGate(const ElicitationGate&) = delete;
  ElicitationGate& operator=(const ElicitationGate&) = delete;

  struct Registration {
    std::string id;
    ElicitationRequestedParams params;
    runtime::OneshotReceiver<ElicitationAnswer> waiter;
    std::uint64_t ticket;  // tells this registration from a later one under the same id
  };

  // Gives the request its id ("elic-" and the next counter value, or a URL
  // request's own id) and stores where its answer goes. None when the id is
  // already pending, or the request's server has one pending already.
  std::optional<Registration> register_request(ElicitationRequest request);

  // The whole exchange: register, announce, and wait for the answer for at
  // most the answer wait. A refused id, a time-out or a closed channel give
  // decline with no content. Never fails.
  runtime::Awaitable<ElicitationAnswer> request(ElicitationRequest request);

  // Hands the answer to the request pending under `id`. True only when it
  // was pending and its waiter still listened.
  bool respond(std::string_view id, ElicitationAnswer answer);

  // A receiver of every announcement from now on; one that falls more than
  // 64 behind loses the oldest.
  runtime::BroadcastReceiver<ElicitationRequestedParams> subscribe() const {
    return announcements_.subscribe();
  }

  // How many requests wait for an answer.
  std::size_t pending() const;

 private:
  struct Pending {
    runtime::OneshotSender<ElicitationAnswer> sender;
    std::uint64_t ticket;
    std::string server;
  };

  // Removes the entry under `id` when it is still the registration `ticket`.
  void withdraw(const std::string& id, std::uint64_t ticket);

  const std::chrono::steady_clock::duration answer_wait_;
  mutable runtime::BroadcastSender<ElicitationRequestedParams> announcements_;
  std::atomic<std::uint64_t> counter_{0};

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Pending> pending_;
  std::uint64_t next_ticket_ = 0;
};

}  // namespace tavolen::core::mcp
