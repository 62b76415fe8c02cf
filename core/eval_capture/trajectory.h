#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/error.h"
#include "core/rollout/rollout_item.h"

namespace tavolen::core::eval_capture {

using Items = std::span<const rollout::RolloutItem>;

// The items of one response: a contiguous run of the transcript that starts
// at a user message (items before the first user message form a run of
// their own). Only runs holding an assistant message are responses,
// numbered from 0 in transcript order.
//
// The chosen response's run, or the invalid-params error "no recorded
// trajectory for response index <n>".
std::expected<Items, base::Error> select_trajectory(Items items, std::uint64_t response_index);

}  // namespace tavolen::core::eval_capture
