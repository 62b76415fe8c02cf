#pragma once

#include <variant>

#include "core/rollout/rollout_item.h"
#include "core/rollout/session_meta.h"

namespace tavolen::core::rollout {

// One line of a transcript, tagged by "kind": the header ("meta") or an
// item ("item"). The variant's members stand flat beside "kind".
struct RolloutLine {
  std::variant<SessionMeta, RolloutItem> value;

  friend bool operator==(const RolloutLine&, const RolloutLine&) = default;
};

}  // namespace tavolen::core::rollout
