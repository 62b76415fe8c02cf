#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavolen::core::projects {

// An item of a promotion that did not move, and why.
struct SkippedMove {
  std::string path;
  std::string reason;

  // {"path", "reason"}, in this order.
  nlohmann::ordered_json serialize() const;

  friend bool operator==(const SkippedMove&, const SkippedMove&) = default;
};

// What a promotion did: the requested paths that moved, in request order, and
// everything that did not, in the order met.
struct MoveReport {
  std::vector<std::string> moved;
  std::vector<SkippedMove> skipped;

  // {"moved": [...], "skipped": [...]}, in this order.
  nlohmann::ordered_json serialize() const;

  friend bool operator==(const MoveReport&, const MoveReport&) = default;
};

}  // namespace tavolen::core::projects
