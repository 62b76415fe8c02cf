#pragma once

#include "core/approval_queue/approval_rules.h"
#include "core/spaces/space_store.h"
#include "core/storage/app_state.h"
#include "core/storage/db.h"
#include "core/storage/routing_log.h"
#include "core/storage/session_index.h"

namespace tavolen::core::turn_machinery {

// The stores over the core's database that the turns and the features built
// on them read and write, each reached through its class: the boot opens the
// database once and hands it over here, so no feature opens a store itself.
struct ServiceStores {
  storage::AppState app_state;                   // small keyed values, the live segment among them
  storage::SessionIndex sessions;                // each thread's title, archive flag, update time
  storage::RoutingLog routing_log;               // which thread each chat turn was routed to
  spaces::SpaceStore spaces;                     // the spaces' rows, the active one among them
  approval_queue::ApprovalRules approval_rules;  // what the user allowed once and for all

  explicit ServiceStores(const storage::Db& db)
      : app_state(db), sessions(db), routing_log(db), spaces(db), approval_rules(db) {}
};

}  // namespace tavolen::core::turn_machinery
