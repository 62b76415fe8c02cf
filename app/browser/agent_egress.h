#pragma once

// Where the agents' browser may go. A page an agent opens runs with the
// machine's own reach: at a loopback, link-local or private address, or the
// cloud's metadata service, it would read what the web fetch ("http_get")
// is refused. An agent's navigation passes the same address guard; the
// user's own navigation does not.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "app/browser/absolute_url.h"
#include "app/browser/browser_engine.h"
#include "runtime/address_guard.h"

namespace tavolen::app::browser {

// The refusal of an address an agent asked for, or none.
using AgentEgressCheck = std::function<std::optional<std::string>(const AbsoluteUrl&)>;

// Refuses a web address whose host is, or resolves to, an address that
// `blocked` refuses, with the web fetch's text ("blocked egress to private
// address (<host>)"); the check is made on the address the name resolves to.
// A name that does not resolve passes (the load then fails on its own);
// "about:blank" and other schemes pass.
std::optional<std::string> screen_agent_destination(
    const AbsoluteUrl& url, const runtime::Resolver& resolver,
    const runtime::AddressPolicy& blocked = runtime::ip_is_blocked);

// The check with the system resolver and `blocked` (every refused range by
// default; tests on loopback open 127.0.0.1).
AgentEgressCheck agent_egress_guard(runtime::AddressPolicy blocked = runtime::ip_is_blocked);

// The refused addresses the user let a group's pages reach: approving an
// agent's navigation there opens that host and port to every later request
// of the group's pages (the page's own images and scripts come from it).
class ApprovedDestinations {
 public:
  void approve(const std::string& group, const AbsoluteUrl& url);
  bool approved(const std::string& group, const AbsoluteUrl& url) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::tuple<std::string, std::string, std::uint16_t>> approved_;  // group, host, port
};

// The guard of every request of a group's pages, whoever starts it (the
// agent, the page's script, a redirect): `check` on the address as it
// parses, unless the user approved its host and port for the group. A text
// that does not parse as an address is refused.
RequestGuard agent_request_guard(AgentEgressCheck check,
                                 std::shared_ptr<const ApprovedDestinations> approvals,
                                 std::string group);

}  // namespace tavolen::app::browser
