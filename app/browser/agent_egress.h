#pragma once

// Where the agents' browser may go. A page an agent opens runs with the
// machine's own reach: at a loopback, link-local or private address, or the
// cloud's metadata service, it would read what the web fetch ("http_get")
// is refused. An agent's navigation passes the same address guard; the
// user's own navigation does not.

#include <functional>
#include <optional>
#include <string>

#include "app/browser/absolute_url.h"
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

}  // namespace tavolen::app::browser
