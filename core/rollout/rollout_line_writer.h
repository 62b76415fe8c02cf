#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "core/rollout/rollout_line.h"

namespace tavolen::core::rollout {

// Appends the line's compact JSON text, without the line feed: "kind" first,
// then the record's members in their declared order. JSON values inside
// ("body", "input") keep their objects' members in ascending byte order.
void encode_rollout_line(const RolloutLine& line, std::string& out);
std::string encode_rollout_line(const RolloutLine& line);

// The deepest a value inside an item line may nest: the reader allows 127
// levels per line and the line's own object is the first.
inline constexpr std::size_t kMaxItemValueNesting = 126;

// The nesting depth of a value (a scalar is 0, [] is 1, [[1]] is 2), counted
// no further than `limit` + 1.
std::size_t nesting_depth(const nlohmann::json& value, std::size_t limit);

// True when the item's JSON values nest shallowly enough for its line to be
// read back.
bool fits_nesting_limit(const RolloutItem& item);

}  // namespace tavolen::core::rollout
