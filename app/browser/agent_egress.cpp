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

}  // namespace tavolen::app::browser
