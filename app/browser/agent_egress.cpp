#include "app/browser/agent_egress.h"

#include <utility>

namespace tavolen::app::browser {

std::optional<std::string> screen_agent_destination(const AbsoluteUrl& url,
                                                    const runtime::Resolver& resolver,
                                                    const runtime::AddressPolicy& blocked) {
  if (!is_web_url(url)) return std::nullopt;
  const auto endpoint = web_endpoint(url);
  // A web address always has a host; one we cannot read is not let through.
  if (!endpoint) return runtime::blocked_egress_text(url.text);
  return runtime::screen_url(endpoint, resolver, blocked);
}

AgentEgressCheck agent_egress_guard(runtime::AddressPolicy blocked) {
  return [resolver = runtime::system_resolver(), blocked = std::move(blocked)](
             const AbsoluteUrl& url) { return screen_agent_destination(url, resolver, blocked); };
}

void ApprovedDestinations::approve(const std::string& group, const AbsoluteUrl& url) {
  const auto endpoint = web_endpoint(url);
  if (!endpoint) return;
  std::lock_guard lock(mutex_);
  approved_.emplace(group, endpoint->host, endpoint->port);
}

bool ApprovedDestinations::approved(const std::string& group, const AbsoluteUrl& url) const {
  const auto endpoint = web_endpoint(url);
  if (!endpoint) return false;
  std::lock_guard lock(mutex_);
  return approved_.contains({group, endpoint->host, endpoint->port});
}

RequestGuard agent_request_guard(AgentEgressCheck check,
                                 std::shared_ptr<const ApprovedDestinations> approvals,
                                 std::string group) {
  return [check = std::move(check), approvals = std::move(approvals),
          group = std::move(group)](const std::string& text) -> std::optional<std::string> {
    const auto url = parse_absolute_url(text);
    if (!url) return runtime::blocked_egress_text(text);
    if (approvals && approvals->approved(group, *url)) return std::nullopt;
    return check(*url);
  };
}

}  // namespace tavolen::app::browser
