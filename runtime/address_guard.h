#pragma once

// The address guard of everything that reaches out for the model: the web
// fetch ("http_get") and the agents' browser refuse the same addresses.

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavolen::runtime {

using IpAddress = boost::asio::ip::address;

// Whether egress to the address is refused: loopback, private, link-local,
// shared, benchmarking, reserved and the unspecified address, and IPv6
// addresses that embed such an IPv4 address (::ffff:0:0/96, ::/96).
// Multicast and the documentation ranges are allowed.
bool ip_is_blocked(const IpAddress& address);

// Looks a host name up for a port: its addresses, none when it does not
// resolve.
using Resolver = std::function<std::vector<IpAddress>(const std::string& host, std::uint16_t port)>;

// The system resolver (getaddrinfo).
Resolver system_resolver();

// Which addresses the guard refuses; ip_is_blocked unless a test opens one.
using AddressPolicy = std::function<bool(const IpAddress&)>;

// A URL's host as the parsed URL writes it ("[...]" around IPv6) and its
// port (the scheme's default when none is written).
struct UrlEndpoint {
  std::string host;
  std::uint16_t port = 0;
};

// Screens a URL before any connection: an address written in the URL is
// judged as it stands; a name is resolved and refused when any of its
// addresses is blocked (a name that does not resolve passes and fails on its
// own later). Gives "blocked egress to private address ({host})" or nothing.
std::optional<std::string> screen_url(const std::optional<UrlEndpoint>& endpoint,
                                      const Resolver& resolver,
                                      const AddressPolicy& blocked = ip_is_blocked);

// The refusal text for a host.
std::string blocked_egress_text(const std::string& host);

}  // namespace tavolen::runtime
