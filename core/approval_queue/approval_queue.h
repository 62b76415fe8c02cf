#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/approval_queue/approval_item.h"
#include "core/error.h"
#include "core/storage/db.h"
#include "runtime/broadcast.h"

namespace tavolen::core::approval_queue {

// The user's answer to one queued item.
namespace decision {
struct Approve {};
struct EditThenApprove {
  nlohmann::json payload;  // replaces the stored payload
};
struct Decline {};
struct DeclineForever {};  // also records a tombstone of the payload
}  // namespace decision
using QueueDecision = std::variant<decision::Approve, decision::EditThenApprove, decision::Decline,
                                   decision::DeclineForever>;

// What applying a decision did.
namespace outcome {
struct Approved {
  nlohmann::json payload;  // the stored payload, or the edited one
  friend bool operator==(const Approved&, const Approved&) = default;
};
struct Declined {
  friend bool operator==(const Declined&, const Declined&) = default;
};
// The item was no longer pending: nothing was written. Carries the decision
// recorded earlier ("" when the item has none).
struct AlreadyDecided {
  std::string decision;
  friend bool operator==(const AlreadyDecided&, const AlreadyDecided&) = default;
};
}  // namespace outcome
using RespondOutcome = std::variant<outcome::Approved, outcome::Declined, outcome::AlreadyDecided>;

// The persistent list of decisions that wait for the user outside a live
// chat (headless runs). Items live in `approval_queue` and survive restarts;
// new ones are announced by id on a broadcast channel.
//
// One queue per core, shared by reference; every operation may run on any
// thread. Each statement runs under the database's lock, and the conditional
// update of `respond` decides between concurrent answers.
class ApprovalQueue {
 public:
  static constexpr std::size_t kAnnouncementCapacity = 32;

  explicit ApprovalQueue(storage::Db db);

  // Files a tool call as a pending item and announces its id.
  std::expected<std::int64_t, Error> submit_tool_call(const nlohmann::json& payload,
                                                      std::int64_t created_at) const;

  // The item, or none when no row has that id.
  std::expected<std::optional<ApprovalItem>, Error> get(std::int64_t id) const;

  // The items with that status (all when none is given), newest first.
  std::expected<std::vector<ApprovalItem>, Error> list(
      std::optional<std::string_view> status) const;

  // Records the decision when the item is still pending; `AlreadyDecided`
  // otherwise. An id without a row fails as not found ("approval <id>").
  std::expected<RespondOutcome, Error> respond(std::int64_t id, QueueDecision decision,
                                               std::int64_t decided_at) const;

  // A receiver of every id announced from now on. A receiver that falls more
  // than 32 ids behind loses the oldest.
  runtime::BroadcastReceiver<std::int64_t> subscribe() const { return announcements_.subscribe(); }

  // Announces an id again (a run whose wait ran out declines its item and
  // tells listeners to reload). Dropped when nobody listens.
  void announce(std::int64_t id) const { announcements_.send(id); }

 private:
  storage::Db db_;
  // Sending never waits and only touches the shared channel.
  mutable runtime::BroadcastSender<std::int64_t> announcements_;
};

}  // namespace tavolen::core::approval_queue
