/*
 * Maps the alternative an item holds to its tag by variant index, so the names must follow the
 * variant's order.
 */
#include "core/rollout/rollout_item.h"

#include <array>

namespace tavolen::core::rollout {

std::string_view RolloutItem::type_name() const {
  static constexpr std::array<std::string_view, std::variant_size_v<Variant>> kNames{
      "model_request", "user_message", "assistant_message",
      "reasoning",     "tool_call",    "tool_result"};
  return kNames[value.index()];
}

}  // namespace tavolen::core::rollout
