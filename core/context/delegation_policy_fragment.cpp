/*
 * Builds the delegation policy text from fixed paragraphs and the numbers and names in the policy.
 * body() picks the root or the agent set, adds the optional paragraphs in a fixed order, and joins
 * them all with single line breaks. Values go in through fill(), by position only, so the order of
 * the arguments must follow the order of the placeholders in the text.
 */
#include "core/context/delegation_policy_fragment.h"

#include <initializer_list>

#include "core/context/delegation_texts.h"

namespace tavolen::core::context {

namespace {

// The template with each "{}" replaced by the next value, in order.
std::string fill(std::string_view text, std::initializer_list<std::string> values) {
  // The search moves on in the template only, so a "{}" inside an inserted value stays as it is.
  // Placeholders beyond the last value also stay, and surplus values are ignored.
  std::string out;
  auto value = values.begin();
  std::size_t from = 0;
  while (value != values.end()) {
    const auto at = text.find("{}", from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from)).append(*value++);
    from = at + 2;
  }
  return out.append(text.substr(from));
}

}  // namespace

std::optional<std::string> DelegationPolicyFragment::body() const {
  using namespace delegation_texts;
  const std::string live = std::to_string(policy_.max_concurrency);
  const std::string depth = std::to_string(policy_.max_depth);
  std::vector<std::string> paragraphs;
  if (policy_.is_root) {
    // The first value is the live limit and the second the depth: 4 and 3 give "up to 4 live, tree
    // depth 3".
    paragraphs = {std::string(kRootLead), fill(kRootSpawn, {live, depth}), std::string(kRootInline),
                  std::string(kRootVisible)};
  } else {
    paragraphs = {std::string(kAgentLead), fill(kAgentSpawn, {live, depth}),
                  std::string(kAgentBrowser), std::string(kAgentCli), std::string(kAgentInline)};
  }
  if (!policy_.preferred_executors.empty()) {
    std::string executors;
    for (const auto& executor : policy_.preferred_executors) {
      if (!executors.empty()) executors += ", ";
      executors += executor;
    }
    paragraphs.push_back(fill(kPreferredExecutors, {executors}));
  }
  if (policy_.preferred_cli) paragraphs.push_back(fill(kPreferredCli, {*policy_.preferred_cli}));
  if (policy_.prefer_cli) paragraphs.emplace_back(kPreferCli);
  if (policy_.review_before_run) {
    // The goal contract is itself fixed text, put into the one placeholder of the review
    // paragraph.
    paragraphs.push_back(fill(kReviewBeforeRun, {std::string(kGoalContract)}));
  }
  std::string body;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) body += "\n";
    body += paragraphs[i];
  }
  return body;
}

}  // namespace tavolen::core::context
