/*
 * Drives fetch_url against a scripted loopback server and compares the returned JSON or error text
 * whole. A test adjusts the shared options, queues one reply per hop in the order the hops will
 * ask for them, then fetches. The guard's view of a name comes from the fake resolver table while
 * the real connection follows connect_to, so the two can be made to disagree. Where a refusal must
 * precede traffic, the server's request log is checked as well as the message. The helpers
 * shown_content_type and refusal_without_lookup are called directly, with no server involved.
 */
#include "core/tools/builtin/http_fetch.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/fake_provider_server.h"
#include "testing/tool_result_printer.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;
using runtime::blocked_egress_text;
using runtime::ip_is_blocked;
using runtime::IpAddress;
using safety::EgressPosture;
using testing::FakeProviderServer;
using testing::ScriptedResponse;

IpAddress ip_address(const std::string& text) { return boost::asio::ip::make_address(text); }

// Sends the whole body as one chunk and adds no Content-Type of its own, so a reply made without
// one is expected to come back with content_type "".
ScriptedResponse reply(int status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
  ScriptedResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.chunks = {{std::move(body), {}}};
  return response;
}

// The location goes out exactly as given, which lets tests send relative paths and URLs without a
// host.
ScriptedResponse redirect_to(const std::string& location, int status = 302) {
  return reply(status, "moved", {{"Location", location}});
}

// A loopback server reachable as 127.0.0.1 and under the names a.test and
// b.test; the guard works with its real table except that 127.0.0.1 itself
// is open to it. Names resolve through a fake table, never through DNS.
class HttpFetch : public ::testing::Test {
 protected:
  HttpFetch() {
    const std::string base = server_.base_url();
    port_ = base.substr(base.rfind(':') + 1);
    // A bound on the whole fetch, redirects included, not a measurement: an
    // eleven-hop chain under ThreadSanitizer on a loaded machine takes over 5 s.
    options_.timeout = std::chrono::milliseconds(30000);
    options_.blocked = [](const IpAddress& ip) {
      return ip != ip_address("127.0.0.1") && ip_is_blocked(ip);
    };
    // Reads names_ at the time of the fetch, so a test may add names after construction. An
    // unknown host gives an empty list, not an error.
    options_.resolver = [this](const std::string& host, std::uint16_t) {
      std::vector<IpAddress> found;
      if (const auto entry = names_.find(host); entry != names_.end()) {
        for (const auto& text : entry->second) found.push_back(ip_address(text));
      }
      return found;
    };
    // Sends the connection for these names to loopback while the URL keeps the name. The resolver
    // does not steer the connection; it answers the guard's question about the name.
    options_.connect_to = {"a.test:" + port_ + ":127.0.0.1", "b.test:" + port_ + ":127.0.0.1"};
  }

  std::string url(const std::string& host, const std::string& path = "/") const {
    return "http://" + host + ":" + port_ + path;
  }

  // The default gate approves no host and is Gated, so a redirect to another host is refused
  // unless the test passes its own gate.
  ToolResult fetch(const std::string& target, const EgressGate& gate = {{}, EgressPosture::Gated}) {
    return fetch_url(target, gate, options_);
  }

  // GoogleTest builds a new fixture for each test, so request counts and connection indexes start
  // from zero every time.
  FakeProviderServer server_;
  std::string port_;
  // internal.test stands for a name that looks harmless until it is resolved. It has no connect_to
  // entry because a fetch must stop before connecting to it.
  std::map<std::string, std::vector<std::string>> names_ = {
      {"a.test", {"127.0.0.1"}},
      {"b.test", {"127.0.0.1"}},
      {"internal.test", {"192.168.0.10"}},
  };
  FetchOptions options_;
};

TEST_F(HttpFetch, GetsStatusContentTypeAndBodyWithItsUserAgent) {
  server_.enqueue(reply(200, R"({"temp":21})", {{"Content-Type", "application/json"}}));
  // The whole object is compared, so an extra or missing field fails too. The JSON body is
  // expected as a string, not as a parsed value.
  EXPECT_EQ(fetch(url("127.0.0.1", "/v1?q=1")),
            ToolResult(json{{"body", R"({"temp":21})"},
                            {"content_type", "application/json"},
                            {"status", 200},
                            {"truncated", false}}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1?q=1");
  EXPECT_EQ(requests[0].header("user-agent"), "Tavolen/0.1");
}

// The error side of ToolResult is for fetches that were refused or broke down; an HTTP error
// status still arrives with its body as a normal result.
TEST_F(HttpFetch, ErrorStatusesAreResultsNotFailures) {
  server_.enqueue(reply(404, "no such thing", {{"Content-Type", "text/plain"}}));
  server_.enqueue(reply(503, "later"));
  EXPECT_EQ(fetch(url("a.test")), ToolResult(json{{"body", "no such thing"},
                                                  {"content_type", "text/plain"},
                                                  {"status", 404},
                                                  {"truncated", false}}));
  EXPECT_EQ(fetch(url("a.test")),
            ToolResult(json{
                {"body", "later"}, {"content_type", ""}, {"status", 503}, {"truncated", false}}));
}

TEST_F(HttpFetch, DecodesByTheNamedCharsetWithReplacement) {
  struct Case {
    std::string content_type;
    std::string bytes;
    std::string text;
  };
  // Without a charset, or with an unknown one, bytes are read as UTF-8 and a bad byte such as FF
  // becomes U+FFFD (EF BF BD). Named charsets are converted: E9 in ISO-8859-1 is U+00E9, so C3 A9;
  // 80 in windows-1252 is the euro sign, E2 82 AC. The literal "bad\xFF" is split from "byte"
  // because the hex escape would otherwise swallow the b. The UTF-16LE bytes need an explicit
  // length, as the constructor would stop at the first zero byte.
  const std::vector<Case> cases = {
      {"text/plain", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"text/plain",
       "bad\xFF"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte"},
      {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"text/plain;charset=\"windows-1252\"", "\x80 5", "\xE2\x82\xAC 5"},
      {"text/html; Charset=UTF-16LE", std::string("h\0i\0", 4), "hi"},
      {"text/plain; charset=shift_jis", "\x82\xA0", "\xE3\x81\x82"},
      {"text/plain; charset=no-such-charset", "caf\xC3\xA9\xFF", "caf\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    server_.enqueue(reply(200, c.bytes, {{"Content-Type", c.content_type}}));
    const auto result = fetch(url("127.0.0.1"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["body"], c.text) << c.content_type;
    EXPECT_EQ((*result)["content_type"], c.content_type);
  }
}

// One unacceptable byte blanks the whole value, not just that byte. A tab is accepted although it
// is a control character, while DEL (7F) is not.
TEST_F(HttpFetch, AContentTypeWithABytePastAsciiShowsEmptyButTheBodyStays) {
  EXPECT_EQ(shown_content_type("text/plain;\tcharset=utf-8"), "text/plain;\tcharset=utf-8");
  EXPECT_EQ(shown_content_type("text/plain; name=\"caf\xC3\xA9\""), "");
  EXPECT_EQ(shown_content_type("text/plain\x7F"), "");
  server_.enqueue(reply(200, "body", {{"Content-Type", "text/plain; x=\xE9"}}));
  EXPECT_EQ(fetch(url("127.0.0.1")),
            ToolResult(json{
                {"body", "body"}, {"content_type", ""}, {"status", 200}, {"truncated", false}}));
}

TEST_F(HttpFetch, CutsTheBodyAtOneHundredThousandCharactersNotBytes) {
  std::string exact;
  // Two bytes per character, so the body is 200,000 bytes long for 100,000 characters; a limit
  // counted in bytes would cut it in half. Exactly at the limit nothing is marked as truncated.
  for (std::size_t i = 0; i < kMaxBodyChars; ++i) exact += "\xC3\xA9";
  server_.enqueue(reply(200, exact));
  const auto whole = fetch(url("127.0.0.1"));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ((*whole)["body"], exact);
  EXPECT_EQ((*whole)["truncated"], false);

  // One character over the limit. Its three bytes must vanish together, leaving the same text as
  // before but with the flag set.
  server_.enqueue(reply(200, exact + "\xE2\x82\xAC"));
  const auto cut = fetch(url("127.0.0.1"));
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ((*cut)["body"], exact);
  EXPECT_EQ((*cut)["truncated"], true);
}

// A body that never ends is read only until it holds more characters than
// the result keeps: the answer is the first 100,000 of them, cut, long
// before the time-out, and the connection is closed.
TEST_F(HttpFetch, ABodyThatNeverEndsIsCutOnceItHoldsMoreThanIsKept) {
  // Must stay well above the ten seconds checked below: a fetch that ended by running into its
  // time-out would take 20 s and fail that check.
  options_.timeout = std::chrono::milliseconds(20000);
  const struct {
    const char* name;
    std::string content_type;
    std::string piece;  // bytes of one character
    std::string shown;  // that character in UTF-8
  } cases[] = {
      {"ASCII", "text/plain", "a", "a"},
      {"two-byte UTF-8", "text/plain; charset=utf-8", "\xC3\xA9", "\xC3\xA9"},
      {"windows-1252", "text/plain; charset=iso-8859-1", "\xE9", "\xC3\xA9"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedResponse endless;
    endless.headers = {{"Content-Type", c.content_type}};
    std::string chunk;
    // 20 chunks of 7,000 characters make 140,000, more than the limit. The 100,000th character
    // falls inside the fifteenth chunk (14 chunks hold 98,000), so the cut is not on a chunk's
    // edge.
    for (int i = 0; i < 7000; ++i) chunk += c.piece;
    for (int i = 0; i < 20; ++i) endless.chunks.push_back({chunk, {}});
    // With the connection held open there is no end of body to wait for; the fetch has to stop by
    // its own count.
    endless.ending = ScriptedResponse::Ending::HoldOpen;
    server_.enqueue(endless);
    const auto started = std::chrono::steady_clock::now();
    const auto result = fetch(url("127.0.0.1"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    std::string expected;
    // Built from the UTF-8 form, since the limit applies to decoded characters: a single E9 byte
    // on the wire counts once and comes out as two bytes.
    for (std::size_t i = 0; i < kMaxBodyChars; ++i) expected += c.shown;
    EXPECT_EQ((*result)["body"], expected);
    EXPECT_EQ((*result)["truncated"], true);
    EXPECT_EQ((*result)["status"], 200);
    // The index names this pass's connection (0, 1, 2), which holds as long as a pass makes
    // exactly one fetch without redirects.
    EXPECT_TRUE(server_.wait_for_client_disconnect(index++, std::chrono::seconds(10)));
  }
}

// The body of a redirect that is followed is not waited for.
TEST_F(HttpFetch, ARedirectIsFollowedWithoutReadingItsBody) {
  options_.timeout = std::chrono::milliseconds(20000);
  ScriptedResponse moved = redirect_to(url("127.0.0.1", "/there"));
  // Waiting for the end of this body would last until the 20 s time-out, twice what is allowed
  // below.
  moved.ending = ScriptedResponse::Ending::HoldOpen;
  server_.enqueue(moved);
  server_.enqueue(reply(200, "arrived", {{"Content-Type", "text/plain"}}));
  const auto started = std::chrono::steady_clock::now();
  const auto result = fetch(url("127.0.0.1", "/here"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ((*result)["body"], "arrived");
  EXPECT_EQ((*result)["status"], 200);
}

// What the arguments alone tell, without any look-up: addresses written out
// and the loopback interface's names are refused; other names wait for the
// fetch's own screen.
TEST(HttpFetchRefusal, RefusesWrittenOutPrivateAddressesAndLoopbackNamesWithoutLookingUp) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"http://127.0.0.1:8080/x", "127.0.0.1"},
      {"http://127.1/", "127.0.0.1"},
      {"http://[::1]/", "[::1]"},
      {"https://10.0.0.7/", "10.0.0.7"},
      {"http://169.254.169.254/latest/meta-data/", "169.254.169.254"},
      {"http://localhost:3000/", "localhost"},
      {"http://LOCALHOST/", "localhost"},
      {"http://api.localhost/", "api.localhost"},
      {"https://93.184.216.34/", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"http://internal.test/", std::nullopt},
      {"http://", std::nullopt},
  };
  for (const auto& [target, host] : cases) {
    const std::optional<std::string> expected =
        host ? std::optional(blocked_egress_text(*host)) : std::nullopt;
    EXPECT_EQ(refusal_without_lookup(target), expected) << target;
  }
}

TEST_F(HttpFetch, PrivateAddressesAreRefusedBeforeAnyConnection) {
  // The real table, nothing opened: every form of a private host is refused.
  options_.blocked = ip_is_blocked;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:" + port_ + "/", "127.0.0.1"},
      {"http://[::1]:" + port_ + "/", "[::1]"},
      {"http://10.1.2.3/", "10.1.2.3"},
      {"http://2130706433:" + port_ + "/", "127.0.0.1"},
      {"http://0x7f.1:" + port_ + "/", "127.0.0.1"},
      {"http://017700000001:" + port_ + "/", "127.0.0.1"},
      {"http://127.1:" + port_ + "/", "127.0.0.1"},
      {"https://[::ffff:192.168.1.1]/", "[::ffff:c0a8:101]"},
      {"https://[::ffff:7f00:1]:" + port_ + "/", "[::ffff:7f00:1]"},
      {"http://[::127.0.0.1]:" + port_ + "/", "[::7f00:1]"},
      {"http://[fe80::1]/", "[fe80::1]"},
      {"http://internal.test/", "internal.test"},
      {"http://169.254.169.254/latest/meta-data/", "169.254.169.254"},
  };
  for (const auto& [target, host] : cases) {
    EXPECT_EQ(fetch(target),
              ToolResult(std::unexpected("blocked egress to private address (" + host + ")")))
        << target;
  }
  // Many of the targets carry the live server's port, so a connection that slipped through would
  // show up here.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpFetch, TheAddressActuallyConnectedToIsChecked) {
  // At screening time the name is public; the connection goes to loopback.
  options_.blocked = ip_is_blocked;
  // A public address gets the name past the first screen, so the refusal can come only from the
  // check of the connected address. The queued reply must stay unread.
  names_["rebind.test"] = {"93.184.216.34"};
  options_.connect_to.push_back("rebind.test:" + port_ + ":127.0.0.1");
  server_.enqueue(reply(200, "secret"));
  EXPECT_EQ(fetch(url("rebind.test")),
            ToolResult(std::unexpected("blocked egress to private address (rebind.test)")));
  // "localhost" resolves to loopback inside the client, whatever the resolver says.
  names_["localhost"] = {"93.184.216.34"};
  EXPECT_EQ(fetch(url("localhost")),
            ToolResult(std::unexpected("blocked egress to private address (localhost)")));
  EXPECT_TRUE(server_.requests().empty());
}

// Under Gated even an approved other host is refused; approval counts under FirstTouch, and then
// for that host alone.
TEST_F(HttpFetch, FollowsRedirectsByHostAndPosture) {
  struct Case {
    std::string name;
    EgressPosture posture;
    std::string approved;  // the one host approved before, if any
    std::string first_host;
    std::string target_host;
    bool followed;
  };
  const std::vector<Case> cases = {
      {"same host, gated", EgressPosture::Gated, "", "a.test", "a.test", true},
      {"same host, first_touch", EgressPosture::FirstTouch, "", "a.test", "a.test", true},
      {"other host, gated", EgressPosture::Gated, "b.test", "a.test", "b.test", false},
      {"other host, open", EgressPosture::Open, "", "a.test", "b.test", true},
      {"approved host, first_touch", EgressPosture::FirstTouch, "b.test", "a.test", "b.test", true},
      {"unapproved host, first_touch", EgressPosture::FirstTouch, "c.test", "a.test", "b.test",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.enqueue(redirect_to(url(c.target_host, "/next")));
    // Queued only when it will be fetched: a leftover reply would answer the next case's first
    // request and upset the cases after it.
    if (c.followed) server_.enqueue(reply(200, "arrived"));
    EgressGate gate;
    gate.posture = c.posture;
    if (!c.approved.empty()) gate.approved_hosts.insert(c.approved);
    const auto result = fetch(url(c.first_host, "/start"), gate);
    if (c.followed) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ((*result)["body"], "arrived");
      EXPECT_EQ((*result)["status"], 200);
    } else {
      // The message carries the host without port or path.
      EXPECT_EQ(result, ToolResult(std::unexpected("blocked redirect to " + c.target_host)));
    }
  }
}

TEST_F(HttpFetch, ARelativeRedirectStaysOnItsHostAndEveryStatusOfRedirectIsFollowed) {
  // Every status takes two requests, the redirect and its target, so five statuses make ten and
  // index 9 is the target of the 308.
  for (const int status : {301, 302, 303, 307, 308}) {
    server_.enqueue(redirect_to("/moved?from=" + std::to_string(status), status));
    server_.enqueue(reply(200, "here"));
    const auto result = fetch(url("a.test", "/start"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["body"], "here");
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_EQ(requests[9].target, "/moved?from=308");
  EXPECT_EQ(requests[9].method, "GET");
}

// The limit counts redirects followed, not requests. Ten redirects and the final page take 11
// requests; in the second run the eleventh redirect is received but not followed, which is 11 more
// and gives 22.
TEST_F(HttpFetch, TenRedirectsAreFollowedAndTheEleventhIsRefused) {
  for (int i = 0; i < 10; ++i) server_.enqueue(redirect_to("/hop" + std::to_string(i)));
  server_.enqueue(reply(200, "end"));
  const auto ten = fetch(url("a.test"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ((*ten)["body"], "end");

  for (int i = 0; i < 11; ++i) server_.enqueue(redirect_to("/hop" + std::to_string(i)));
  EXPECT_EQ(fetch(url("a.test")), ToolResult(std::unexpected("too many redirects (>10)")));
  EXPECT_EQ(server_.requests().size(), 22u);
}

TEST_F(HttpFetch, RedirectsToPrivateOrHostlessTargetsAreRefusedEvenWhenOpen) {
  const EgressGate open{{}, EgressPosture::Open};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://10.0.0.1/admin", "blocked egress to private address (10.0.0.1)"},
      {"http://internal.test/", "blocked egress to private address (internal.test)"},
      {"http://127.0.0.2:" + port_ + "/", "blocked egress to private address (127.0.0.2)"},
      {"http://[::ffff:10.0.0.1]/", "blocked egress to private address ([::ffff:a00:1])"},
      {"file:///etc/passwd", "blocked redirect to a URL with no host"},
  };
  for (const auto& [location, refusal] : cases) {
    server_.enqueue(redirect_to(location));
    EXPECT_EQ(fetch(url("a.test"), open), ToolResult(std::unexpected(refusal))) << location;
  }
  // One request per case: the redirect itself was served, and nothing went to its target.
  EXPECT_EQ(server_.requests().size(), cases.size());
}

TEST_F(HttpFetch, ASlowServerRunsIntoTheTimeOut) {
  // The server sends a few bytes and then stalls, far below the body limit. The part already
  // received is dropped: the outcome is an error, not a truncated result.
  options_.timeout = std::chrono::milliseconds(300);
  ScriptedResponse slow;
  slow.status = 200;
  slow.chunks = {{"start", {}}};
  slow.ending = ScriptedResponse::Ending::HoldOpen;
  server_.enqueue(slow);
  const auto result = fetch(url("127.0.0.1"));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
}

TEST_F(HttpFetch, ANameThatDoesNotResolvePassesTheGuardAndFailsAsAConnectionError) {
  // No entry in the resolver's table; the client is pointed at a loopback
  // port where nothing listens.
  options_.connect_to.push_back("nowhere.test:1:127.0.0.1");
  const auto result = fetch("http://nowhere.test:1/");
  ASSERT_FALSE(result);
  // The wording of a failed connection is left open; it must be present and must not read like a
  // refusal by the guard.
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(result.error().find("blocked"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace tavolen::core::tools
