#pragma once

#include <memory>

#include "core/approval_queue/approval_queue.h"
#include "core/server/component.h"
#include "core/server/method_table.h"

namespace tavolen::core::approval_queue {

// What the approval methods use: the queue of proposals.
struct ApprovalDeps {
  server::Needed<std::shared_ptr<ApprovalQueue>, "no approval queue"> approvals{};
};

// Binds "approvals/list" and "approvals/respond": with the queue there they
// answer that their handling has not joined this build yet.
void bind_approval_methods(server::MethodTable& methods, ApprovalDeps deps);

}  // namespace tavolen::core::approval_queue
