/*
 * Forwards ids announced by the approval queue as approvals/added notifications, such as {"id": 7}
 * for item 7; the subscribing lambda keeps its own copy of the queue handle.
 */
#include "core/approval_queue/approval_notifications.h"

#include <cstdint>

namespace tavolen::core::approval_queue {
namespace {

jsonrpc::JsonRpcNotification approval_added(std::int64_t id) {
  return {"approvals/added", nlohmann::json{{"id", id}}};
}

}  // namespace

void add_approval_notifications(server::NotificationSources& sources, const ApprovalDeps& deps) {
  if (!deps.approvals.has_value()) return;
  sources.add_channel([queue = *deps.approvals] { return queue->subscribe(); }, approval_added);
}

}  // namespace tavolen::core::approval_queue
