#include "app/browser/agent_egress.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tavolen::app::browser {
namespace {

using runtime::IpAddress;

// Names resolved without the network; every other name resolves to nothing.
std::vector<IpAddress> fake_resolve(const std::string& host, std::uint16_t) {
  static const std::map<std::string, std::vector<std::string>> names = {
      {"localhost", {"127.0.0.1", "::1"}},
      {"printer.lan", {"192.168.1.20"}},
      {"metadata.google.internal", {"169.254.169.254"}},
      {"mixed.test", {"93.184.215.14", "10.0.0.7"}},
      {"public.test", {"93.184.215.14", "2606:2800:21f:cb07:6820:80da:af6b:8b2c"}},
  };
  std::vector<IpAddress> found;
  if (const auto it = names.find(host); it != names.end()) {
    for (const auto& text : it->second) found.push_back(boost::asio::ip::make_address(text));
  }
  return found;
}

std::string refusal(std::string_view text) {
  const auto url = parse_absolute_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  if (!url) return "(no url)";
  return screen_agent_destination(*url, fake_resolve).value_or("");
}

TEST(AgentEgress, RefusesWhatTheWebFetchRefusesOnTheAddressANameResolvesTo) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // The machine itself, in every spelling the standard reads.
      {"http://127.0.0.1:1/", "127.0.0.1"},
      {"http://0x7f000001/", "127.0.0.1"},
      {"http://2130706433/", "127.0.0.1"},
      {"http://127.1/", "127.0.0.1"},
      {"http://0177.0.0.1/", "127.0.0.1"},
      {"http://[::1]/", "[::1]"},
      {"http://[0:0::1]:8080/", "[0:0::1]"},
      {"http://[::ffff:127.0.0.1]/", "[::ffff:127.0.0.1]"},
      {"http://0.0.0.0/", "0.0.0.0"},
      {"http://localhost:631/", "localhost"},
      {"http://LocalHost:631/", "localhost"},
      {"http://user:secret@127.0.0.1/", "127.0.0.1"},
      // Link-local and the metadata service.
      {"http://169.254.169.254/latest/meta-data/", "169.254.169.254"},
      {"http://metadata.google.internal/", "metadata.google.internal"},
      {"http://[fe80::1]/", "[fe80::1]"},
      // The local network.
      {"http://192.168.1.1/", "192.168.1.1"},
      {"https://10.0.0.1/", "10.0.0.1"},
      {"http://172.16.5.4/", "172.16.5.4"},
      {"http://printer.lan/", "printer.lan"},
      {"http://mixed.test/", "mixed.test"},
      {"http://[fd00::1]/", "[fd00::1]"},
      // What may be reached.
      {"https://93.184.215.14/", ""},
      {"https://public.test/path?q=1", ""},
      {"https://unknown.test/", ""},  // does not resolve: the load fails by itself
      {"about:blank", ""},
  };
  for (const auto& [url, host] : cases) {
    const std::string expected =
        host.empty() ? "" : "blocked egress to private address (" + std::string(host) + ")";
    EXPECT_EQ(refusal(url), expected) << url;
  }
}

TEST(AgentEgress, TheGuardResolvesNamesWithTheSystem) {
  // "localhost" comes from the hosts file: no request leaves the machine.
  const auto url = parse_absolute_url("http://localhost:631/");
  if (!url) FAIL() << "url has no value";
  EXPECT_EQ(agent_egress_guard()(*url), "blocked egress to private address (localhost)");
  // A test on loopback may open it; the rest stays refused.
  const auto open_loopback = agent_egress_guard([](const IpAddress& address) {
    return !address.is_loopback() && runtime::ip_is_blocked(address);
  });
  EXPECT_EQ(open_loopback(*url), std::nullopt);
  const auto metadata = parse_absolute_url("http://169.254.169.254/");
  if (!metadata) FAIL() << "metadata has no value";
  EXPECT_EQ(open_loopback(*metadata), "blocked egress to private address (169.254.169.254)");
}

// Every request of an agent group's pages (whoever starts it) is judged on
// the address its name resolves to; a destination the user approved for the
// group stays open to it, on that host and port only.
TEST(AgentRequestGuard, RefusesWhatTheAgentsGuardRefusesSaveWhatTheUserApproved) {
  const AgentEgressCheck check = [](const AbsoluteUrl& url) {
    return screen_agent_destination(url, fake_resolve);
  };
  auto approvals = std::make_shared<ApprovedDestinations>();
  const auto guard = agent_request_guard(check, approvals, "agent:a/browser");
  const auto other_group = agent_request_guard(check, approvals, "agent:b/browser");
  const auto approved = parse_absolute_url("http://printer.lan:8080/setup");
  if (!approved) FAIL() << "approved has no value";
  approvals->approve("agent:a/browser", *approved);
  struct Case {
    std::string url;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/x", "blocked egress to private address (127.0.0.1)"},
      {"http://localhost/x", "blocked egress to private address (localhost)"},
      {"https://metadata.google.internal/computeMetadata/v1/",
       "blocked egress to private address (metadata.google.internal)"},
      {"http://[::1]:80/", "blocked egress to private address ([::1])"},
      {"http://2130706433/", "blocked egress to private address (127.0.0.1)"},
      {"https://public.test/page", std::nullopt},
      // Approved: that host and port, whatever the path; not another port.
      {"http://printer.lan:8080/style.css", std::nullopt},
      {"http://PRINTER.lan:8080/", std::nullopt},
      {"http://printer.lan:8081/", "blocked egress to private address (printer.lan)"},
      {"about:blank", std::nullopt},
      {"not a url", "blocked egress to private address (not a url)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(guard(c.url), c.refusal);
  }
  // Another group's approval opens nothing here.
  EXPECT_EQ(other_group("http://printer.lan:8080/style.css"),
            "blocked egress to private address (printer.lan)");
}

}  // namespace
}  // namespace tavolen::app::browser
