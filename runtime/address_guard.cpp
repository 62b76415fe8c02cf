/*
 * Decides whether a URL may be contacted by judging the IP addresses behind its host. screen_url
 * first tries the host as a literal address and asks the resolver only when that fails; what it
 * finds goes to the policy. The default policy tests IPv4 against a table of ranges and IPv6 by
 * its leading bytes, handing embedded IPv4 addresses back to the IPv4 table. No state is kept
 * between calls.
 */
#include "runtime/address_guard.h"

#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <memory>

namespace tavolen::runtime {

namespace ip = boost::asio::ip;

namespace {

bool in_v4(std::uint32_t address, std::uint32_t network, int prefix) {
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == network;
}

bool v4_is_blocked(const ip::address_v4& v4) {
  const std::uint32_t a = v4.to_uint();
  struct Range {
    std::uint32_t network;
    int prefix;
  };
  static constexpr std::array<Range, 10> kBlocked = {{
      {0x00000000, 32},  // 0.0.0.0 only
      {0x0A000000, 8},   // 10.0.0.0/8
      {0x64400000, 10},  // 100.64.0.0/10
      {0x7F000000, 8},   // 127.0.0.0/8
      {0xA9FE0000, 16},  // 169.254.0.0/16
      {0xAC100000, 12},  // 172.16.0.0/12
      {0xC0000000, 24},  // 192.0.0.0/24
      {0xC0A80000, 16},  // 192.168.0.0/16
      {0xC6120000, 15},  // 198.18.0.0/15
      {0xF0000000, 4},   // 240.0.0.0/4, with 255.255.255.255
  }};
  for (const auto& range : kBlocked) {
    if (in_v4(a, range.network, range.prefix)) return true;
  }
  return false;
}

bool v6_is_blocked(const ip::address_v6& v6) {
  const auto bytes = v6.to_bytes();
  if (v6.is_unspecified() || v6.is_loopback()) return true;
  if ((bytes[0] & 0xFE) == 0xFC) return true;                      // fc00::/7
  if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return true;  // fe80::/10
  // Only ten leading zero bytes can introduce an embedded IPv4 address; the next two tell the
  // form. So ::a00:1 is judged as 10.0.0.1.
  for (int i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  const bool mapped = bytes[10] == 0xFF && bytes[11] == 0xFF;
  const bool compatible = bytes[10] == 0 && bytes[11] == 0;
  if (!mapped && !compatible) return false;
  return v4_is_blocked(
      ip::make_address_v4(ip::address_v4::bytes_type{bytes[12], bytes[13], bytes[14], bytes[15]}));
}

// The error-code overloads report bad text without throwing, so a host name ends as nullopt, which
// tells screen_url to resolve it.
std::optional<IpAddress> literal_address(const std::string& text) {
  boost::system::error_code error;
  const auto v4 = ip::make_address_v4(text, error);
  if (!error) return IpAddress(v4);
  const auto v6 = ip::make_address_v6(text, error);
  if (!error) return IpAddress(v6);
  return std::nullopt;
}

}  // namespace

bool ip_is_blocked(const IpAddress& address) {
  return address.is_v4() ? v4_is_blocked(address.to_v4()) : v6_is_blocked(address.to_v6());
}

Resolver system_resolver() {
  return [](const std::string& host, std::uint16_t port) {
    std::vector<IpAddress> found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
      return found;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(list, ::freeaddrinfo);
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        // s_addr is in network byte order, while address_v4 takes a host-order integer.
        found.emplace_back(ip::address_v4(ntohl(in->sin_addr.s_addr)));
      } else if (entry->ai_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
        ip::address_v6::bytes_type bytes;
        std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr),
                  bytes.begin());
        found.emplace_back(ip::address_v6(bytes));
      }
    }
    return found;
  };
}

std::string blocked_egress_text(const std::string& host) {
  return "blocked egress to private address (" + host + ")";
}

std::optional<std::string> screen_url(const std::optional<UrlEndpoint>& endpoint,
                                      const Resolver& resolver, const AddressPolicy& blocked) {
  if (!endpoint || endpoint->host.empty()) return std::nullopt;
  // Brackets are removed only for parsing and lookup; the refusal text quotes the host as the
  // endpoint holds it.
  std::string bare = endpoint->host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  if (const auto literal = literal_address(bare)) {
    if (blocked(*literal)) return blocked_egress_text(endpoint->host);
    return std::nullopt;
  }
  for (const auto& address : resolver(bare, endpoint->port)) {
    if (blocked(address)) return blocked_egress_text(endpoint->host);
  }
  return std::nullopt;
}

}  // namespace tavolen::runtime
