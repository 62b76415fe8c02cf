#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/context/contextual_user_fragment.h"

namespace tavolen::core::context {

// When to hand work off (sub-agents, the browser, a CLI coding agent) and
// when to do it inline, with the limits of the agent tree.
struct DelegationPolicy {
  std::vector<std::string> preferred_executors;  // best first
  std::optional<std::string> preferred_cli;
  std::uint64_t max_concurrency = 4;
  std::uint64_t max_depth = 3;
  bool is_root = false;  // delegation-first wording instead of agent selection
  bool prefer_cli = false;
  bool review_before_run = true;
};

class DelegationPolicyFragment final : public ContextualUserFragment {
 public:
  explicit DelegationPolicyFragment(DelegationPolicy policy) : policy_(std::move(policy)) {}
  std::string_view marker() const override { return "delegation_policy"; }
  // Always present.
  std::optional<std::string> body() const override;

 private:
  DelegationPolicy policy_;
};

}  // namespace tavolen::core::context
