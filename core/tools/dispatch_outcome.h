#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace tavolen::core::tools {

// The tool ran, or the cache answered for it (`cached`).
struct Completed {
  nlohmann::json value;
  bool cached = false;
  friend bool operator==(const Completed&, const Completed&) = default;
};

// Nothing ran: the caller must get the user's approval and then run the call
// as approved. The reason, when present, travels with the request.
struct NeedsApproval {
  std::optional<std::string> reason;
  friend bool operator==(const NeedsApproval&, const NeedsApproval&) = default;
};

// Nothing (more) runs; the message is the tool's error result for the model.
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};

using DispatchOutcome = std::variant<Completed, NeedsApproval, Failed>;

}  // namespace tavolen::core::tools
