#include "core/tools/egress_gate.h"

#include <gtest/gtest.h>

namespace tavolen::core::tools {
namespace {

using safety::EgressPosture;

TEST(UrlHost, IsTheParsedHostInLowerCase) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://api.example.com/v1?q=1", "api.example.com"},
      {"HTTPS://API.Example.COM:8443/x", "api.example.com"},
      {"http://user:secret@host.example/", "host.example"},
      {"http://[::1]:8080/", "[::1]"},
      {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
      {"http://[::FFFF:10.0.0.1]/", "[::ffff:a00:1]"},
      {"http://[::127.0.0.1]/", "[::7f00:1]"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
      {"http://[1:2:3:4:5:6:7:0]/", "[1:2:3:4:5:6:7:0]"},
      {"http://[::]/", "[::]"},
      {"http://127.0.0.1/", "127.0.0.1"},
      {"https://bücher.example/", "xn--bcher-kva.example"},
      {"https://BÜCHER.example/", "xn--bcher-kva.example"},
      {"http://2130706433/", "127.0.0.1"},
      {"ftp://files.example/pub", "files.example"},
      {"file:///etc/hosts", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"api.example.com/v1", std::nullopt},
      {"/relative/path", std::nullopt},
      {"", std::nullopt},
      {"not a url", std::nullopt},
      {"http://", std::nullopt},
      {std::string("http://a.example\0.evil/", 23), std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

TEST(EgressGate, FollowsRedirectsByHostAndPosture) {
  struct Case {
    EgressPosture posture;
    const char* next;
    std::optional<std::string_view> previous;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {EgressPosture::Gated, "a.example", "a.example", true},
      {EgressPosture::Gated, "b.example", "a.example", false},
      {EgressPosture::Gated, "approved.example", "a.example", false},
      {EgressPosture::Gated, "a.example", std::nullopt, false},
      {EgressPosture::Open, "b.example", "a.example", true},
      {EgressPosture::Open, "b.example", std::nullopt, true},
      {EgressPosture::FirstTouch, "approved.example", "a.example", true},
      {EgressPosture::FirstTouch, "approved.example", std::nullopt, true},
      {EgressPosture::FirstTouch, "b.example", "a.example", false},
      {EgressPosture::FirstTouch, "a.example", "a.example", true},
      {EgressPosture::FirstTouch, "sub.approved.example", "a.example", false},
  };
  for (const auto& c : cases) {
    const EgressGate gate{{"approved.example"}, c.posture};
    EXPECT_EQ(gate.allows_redirect_to(c.next, c.previous), c.allowed)
        << safety::wire_text(c.posture) << " " << c.next << " from "
        << c.previous.value_or("(none)");
  }
}

}  // namespace
}  // namespace tavolen::core::tools
