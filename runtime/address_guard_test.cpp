/*
 * Checks the guard at two levels: ip_is_blocked alone against a table of addresses, then
 * screen_url on whole endpoints. The second test replaces the system resolver with a fake that
 * answers from a map and records its calls, so it needs no network and can also show which hosts
 * were looked up.
 */
#include "runtime/address_guard.h"

#include <gtest/gtest.h>

#include <map>

namespace tavolen::runtime {
namespace {

// make_address throws on malformed text, so a mistyped table entry cannot pass as some other
// address.
IpAddress address(const std::string& text) { return boost::asio::ip::make_address(text); }

TEST(IpIsBlocked, FollowsTheTableOfRanges) {
  const std::vector<std::pair<std::string, bool>> cases = {
      // IPv4
      {"0.0.0.0", true},
      {"0.0.0.1", false},
      {"0.255.255.255", false},
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"11.0.0.0", false},
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.127.0.1", true},
      {"100.128.0.1", false},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"169.254.169.254", true},
      {"169.255.0.1", false},
      {"172.15.255.255", false},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"192.0.0.9", true},
      {"192.0.1.1", false},
      {"192.0.2.1", false},
      {"192.168.0.10", true},
      {"192.169.0.1", false},
      {"198.17.255.255", false},
      {"198.18.0.1", true},
      {"198.19.255.255", true},
      {"198.20.0.1", false},
      {"224.0.0.1", false},
      {"239.255.255.255", false},
      {"240.0.0.1", true},
      {"255.255.255.255", true},
      {"8.8.8.8", false},
      {"93.184.216.34", false},
      // IPv6
      {"::", true},
      {"::1", true},
      {"::2", false},
      {"fc00::1", true},
      {"fdff:ffff::1", true},
      {"fe00::1", false},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"2606:4700::1111", false},
      // IPv4-mapped and IPv4-compatible forms follow the embedded address
      {"::ffff:192.168.1.1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"::ffff:0.0.0.0", true},
      {"::10.0.0.1", true},
      {"::8.8.8.8", false},
      {"::ffff:7f00:1", true},
      {"::a00:1", true},
      // neither form: the 16 bits before the IPv4 part are mixed
      {"::1:ffff:192.168.1.1", false},
      {"0:0:0:0:1:ffff:c0a8:101", false},
      {"::fffe:c0a8:101", false},
      {"64:ff9b::192.168.1.1", false},
  };
  for (const auto& [text, blocked] : cases) {
    EXPECT_EQ(ip_is_blocked(address(text)), blocked) << text;
  }
}

TEST(ScreenUrl, JudgesLiteralsAsTheyStandAndNamesByAllTheirAddresses) {
  // Filled in call order, so the expected list at the end depends on the order of the cases.
  std::vector<std::string> looked_up;
  // mixed.test lists its public address first, so a check of the first address alone would let it
  // through. mapped.test shows that resolved addresses get the embedded IPv4 test too.
  const std::map<std::string, std::vector<std::string>> names = {
      {"public.test", {"93.184.216.34", "2606:2800::1"}},
      {"private.test", {"192.168.0.10"}},
      {"mixed.test", {"93.184.216.34", "10.0.0.7"}},
      {"mapped.test", {"::ffff:127.0.0.1"}},
  };
  // An unknown name gives an empty list, the same answer system_resolver gives when a lookup
  // fails.
  const Resolver fake = [&](const std::string& host, std::uint16_t port) {
    looked_up.push_back(host + ":" + std::to_string(port));
    std::vector<IpAddress> found;
    if (const auto entry = names.find(host); entry != names.end()) {
      for (const auto& text : entry->second) found.push_back(address(text));
    }
    return found;
  };
  // The IPv6 refusals keep their brackets, although the address is parsed without them.
  const std::vector<std::pair<UrlEndpoint, std::optional<std::string>>> cases = {
      {{"127.0.0.1", 80}, "blocked egress to private address (127.0.0.1)"},
      {{"[::1]", 443}, "blocked egress to private address ([::1])"},
      {{"[::ffff:192.168.1.1]", 80}, "blocked egress to private address ([::ffff:192.168.1.1])"},
      {{"[::ffff:8.8.8.8]", 80}, std::nullopt},
      {{"10.1.2.3", 8080}, "blocked egress to private address (10.1.2.3)"},
      {{"8.8.8.8", 443}, std::nullopt},
      {{"public.test", 443}, std::nullopt},
      {{"private.test", 80}, "blocked egress to private address (private.test)"},
      {{"mixed.test", 80}, "blocked egress to private address (mixed.test)"},
      {{"mapped.test", 80}, "blocked egress to private address (mapped.test)"},
      {{"nowhere.test", 80}, std::nullopt},  // does not resolve: fails later on its own
  };
  for (const auto& [endpoint, refusal] : cases) {
    // No policy is passed, so the default ip_is_blocked does the judging.
    EXPECT_EQ(screen_url(endpoint, fake), refusal) << endpoint.host;
  }
  // Literal addresses are never looked up; names are, with the URL's port.
  EXPECT_EQ(looked_up,
            (std::vector<std::string>{"public.test:443", "private.test:80", "mixed.test:80",
                                      "mapped.test:80", "nowhere.test:80"}));
  // A missing endpoint gives no refusal, just as an empty host would.
  EXPECT_EQ(screen_url(std::nullopt, fake), std::nullopt);
}

}  // namespace
}  // namespace tavolen::runtime
