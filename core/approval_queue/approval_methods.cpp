#include "core/approval_queue/approval_methods.h"

#include "core/server/method_answers.h"

namespace tavolen::core::approval_queue {

void bind_approval_methods(server::MethodTable& methods, ApprovalDeps deps) {
  server::bind_pending(methods, "approvals/list", [deps] { return deps.approvals(); });
  server::bind_pending(methods, "approvals/respond", [deps] { return deps.approvals(); });
}

}  // namespace tavolen::core::approval_queue
