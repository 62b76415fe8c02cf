/*
 * Checks the encoders, the random values and the one-shot redirect listener, the listener through
 * real loopback sockets. In the socket tests a FakeBrowser connects and sends its whole request
 * before wait_for_redirect runs on the same thread, which works because the kernel queues the
 * connection and its bytes on a listening socket. Each test reads the port while it still holds
 * the listener, since wait_for_redirect takes the listener over. The outcome is compared first and
 * the answer page read back from the browser's socket afterwards.
 */
#include "app/import/oauth_loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

namespace tavolen::app::import {
namespace {

using namespace std::chrono_literals;

// Each pair is checked in both directions. The round trip holds because a literal '+' is written
// as "%2B", so the decoder's plus-as-blank rule never touches it, and because the texts are valid
// UTF-8, which the decoder leaves unreplaced.
TEST(OAuthEncodingTest, PercentEncodingKeepsOnlyTheUnreservedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {" ", "%20"},
      {"/", "%2F"},
      {"\xC3\xA7", "%C3%A7"},
      {"a-b.c_d~Z9", "a-b.c_d~Z9"},
      {"http://127.0.0.1:5/", "http%3A%2F%2F127.0.0.1%3A5%2F"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) {
    EXPECT_EQ(percent_encode(text), encoded) << text;
    EXPECT_EQ(percent_decode_component(encoded), text) << encoded;
  }
}

TEST(OAuthEncodingTest, DecodingTakesPlusAsBlankAndLeavesBrokenEscapes) {
  // In "%%41" the first '%' is followed by "%4", which is not two hex digits, so it stays and
  // "%41" then becomes 'A'. A lone byte FF is not UTF-8 and turns into the three bytes of U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"4%2F0Ab", "4/0Ab"}, {"a+b", "a b"},          {"%4", "%4"},   {"x%zz", "x%zz"}, {"%41", "A"},
      {"%2f", "/"},         {"%FF", "\xEF\xBF\xBD"}, {"%%41", "%A"},
  };
  for (const auto& [encoded, text] : cases)
    EXPECT_EQ(percent_decode_component(encoded), text) << encoded;

  // Keys are decoded like values ("p%20q" becomes "p q"), "k=" keeps an empty value, and both
  // "noeq" and the empty piece between the two '&' vanish.
  const auto pairs = parse_query_pairs("state=x&state=y&a=b=c&noeq&&k=&p%20q=r+s");
  EXPECT_EQ(pairs, (std::map<std::string, std::string>{
                       {"state", "y"}, {"a", "b=c"}, {"k", ""}, {"p q", "r s"}}));
  EXPECT_TRUE(parse_query_pairs("").empty());
}

TEST(OAuthValuesTest, ChallengeMatchesTheKnownPairAndValuesAreFresh) {
  // The example pair of RFC 7636, so the digest and the Base64 alphabet are held against a value
  // from outside this code.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string a = random_oauth_value();
  const std::string b = random_oauth_value();
  EXPECT_NE(a, b);
  for (const auto& value : {a, b}) {
    EXPECT_EQ(value.size(), 64u);
    // The cast is needed because std::isalnum is undefined for a negative char.
    EXPECT_TRUE(std::ranges::all_of(value, [](char c) {
      return std::isalnum(static_cast<unsigned char>(c));
    })) << value;
    const std::string challenge = code_challenge(value);
    // A SHA-256 digest has 256 bits; at 6 bits a character that takes 43 characters, and no '=' is
    // added.
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(challenge.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(code_challenge(value), challenge);
  }
}

// A browser that comes back to the listener: connects, sends the request
// (or nothing), and later reads whatever the listener answered.
class FakeBrowser {
 public:
  // Connecting succeeds without anyone accepting yet, as long as the port is listening. The
  // sending side is shut down at the end, so a reader meets the end of the stream instead of
  // waiting for more; that is how an empty request yields an invalid redirect rather than a
  // time-out.
  FakeBrowser(std::uint16_t port, const std::string& request) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A refused connection is only recorded, because some tests expect it once the listener is
    // closed.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (connected_ && !request.empty()) {
      EXPECT_EQ(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(request.size()));
    }
    ::shutdown(fd_, SHUT_WR);
  }
  ~FakeBrowser() { ::close(fd_); }

  bool connected() const { return connected_; }

  // Blocks until the other side closes the connection, so on a single thread it must be called
  // after wait_for_redirect has returned. An error ends the reading like a normal close, with
  // whatever had arrived.
  std::string page() {
    std::string all;
    char buffer[1024];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return all;
      all.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(OAuthRedirectTest, TheReaderChecksStateThenErrorThenCodeThenPickedFiles) {
  const std::string state = "S7";
  struct Case {
    const char* name;
    const OAuthProvider* provider;
    bool picked_required;
    std::string request;
    std::string outcome;  // the code and ids joined by '|', or the error's text
    std::optional<base::Error::Kind> kind = std::nullopt;  // the error's, none on success
  };
  using Kind = base::Error::Kind;
  // The picked ids decode to " , ,abc ,def": two blank pieces are dropped and "abc " is trimmed,
  // which leaves abc and def. The state "s7" fails against "S7", so the comparison minds case. In
  // the "no target" request the first line holds just "GET", and the target on the second line
  // does not count.
  const Case cases[] = {
      {"code decoded, other keys ignored", &kNotionOAuth, false,
       "GET /?state=S7&code=4%2F0Ab&scope=x HTTP/1.1\r\nHost: x\r\n\r\n", "4/0Ab"},
      {"a path before the query, plus as blank", &kNotionOAuth, false,
       "GET /callback?code=a+b&state=S7 HTTP/1.1\r\n\r\n", "a b"},
      {"the last state wins", &kNotionOAuth, false, "GET /?state=x&state=S7&code=c HTTP/1.1\r\n",
       "c"},
      {"picked ids trimmed, empty pieces dropped", &kGoogleOAuth, true,
       "GET /?state=S7&code=c&picked_file_ids=%20%2C%20%2Cabc%20%2Cdef HTTP/1.1\r\n", "c|abc|def"},
      {"no picked ids when not required", &kGoogleOAuth, false,
       "GET /?state=S7&code=c HTTP/1.1\r\n", "c"},
      {"an empty pick", &kGoogleOAuth, true, "GET /?state=S7&code=c&picked_file_ids= HTTP/1.1\r\n",
       "Google Picker did not return selected files", Kind::InvalidParams},
      {"the provider's error", &kGoogleOAuth, true,
       "GET /?state=S7&error=access_denied HTTP/1.1\r\n", "Google OAuth failed: access_denied",
       Kind::Internal},
      {"a wrong state before the error", &kGoogleOAuth, true,
       "GET /?state=s7&error=access_denied HTTP/1.1\r\n", "Google OAuth state did not match",
       Kind::Denied},
      {"a missing state before the error", &kNotionOAuth, false,
       "GET /?error=access_denied HTTP/1.1\r\n", "Notion OAuth state did not match", Kind::Denied},
      {"no code", &kNotionOAuth, false, "GET /?state=S7 HTTP/1.1\r\n",
       "Notion OAuth did not return an authorization code", Kind::InvalidParams},
      {"no target", &kGoogleOAuth, true, "GET\r\n/?state=S7&code=c HTTP/1.1\r\n",
       "invalid Google OAuth redirect", Kind::InvalidParams},
      {"nothing sent", &kGoogleOAuth, true, "", "invalid Google OAuth redirect",
       Kind::InvalidParams},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = LoopbackListener::bind();
    ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
    const std::uint16_t port = listener->port();
    // Must come before wait_for_redirect, which closes the listening socket; a later connection
    // would be refused.
    FakeBrowser browser(port, c.request);
    ASSERT_TRUE(browser.connected());
    // The request is already queued here, so the ten seconds are just a cap for a listener that
    // fails to see it.
    auto redirect =
        wait_for_redirect(std::move(*listener), *c.provider, state, c.picked_required, 10s);
    std::string outcome;
    std::optional<Kind> kind;
    if (redirect) {
      outcome = redirect->code;
      // Code "c" with the ids abc and def reads "c|abc|def", so one string comparison covers their
      // order too.
      for (const auto& id : redirect->picked_file_ids) outcome += "|" + id;
    } else {
      outcome = redirect.error().own_text();
      kind = redirect.error().kind();
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(kind, c.kind);
    // A failed redirect is answered as well, with the failure page, so the browser is never left
    // without a page in these cases.
    EXPECT_EQ(browser.page(), oauth_result_page(c.provider->label, redirect.has_value()));
    // One connection per sign-in: the port is closed afterwards.
    FakeBrowser again(port, "");
    EXPECT_FALSE(again.connected());
  }
}

TEST(OAuthRedirectTest, ThePagesAreExact) {
  // The content length counts the bytes after the blank line, 69 here and 64 below, so it changes
  // with the label and with any rewording.
  EXPECT_EQ(oauth_result_page("Google Drive", true),
            "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: 69\r\n"
            "connection: close\r\n\r\nGoogle Drive connected. You can close this tab and return "
            "to Tavolen.");
  EXPECT_EQ(oauth_result_page("Google Drive", false),
            "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: 64\r\n"
            "connection: close\r\n\r\nGoogle Drive connection failed. Return to Tavolen and try "
            "again.");
}

TEST(OAuthRedirectTest, AWaitWithoutARedirectEndsAndFreesThePort) {
  for (const auto* provider : {&kGoogleOAuth, &kNotionOAuth}) {
    auto listener = LoopbackListener::bind();
    ASSERT_TRUE(listener.has_value());
    const std::uint16_t port = listener->port();
    EXPECT_EQ(listener->redirect_uri(), "http://127.0.0.1:" + std::to_string(port));
    // No browser has connected, so the wait runs out before there is a request to check; the state
    // and the picked-files flag have no bearing on the result.
    const auto redirect = wait_for_redirect(std::move(*listener), *provider, "S", true, 20ms);
    ASSERT_FALSE(redirect.has_value());
    EXPECT_EQ(redirect.error().own_text(),
              "timed out waiting for " + std::string(provider->name) + " redirect");
    EXPECT_EQ(redirect.error().kind(), base::Error::Kind::Io);
    FakeBrowser late(port, "GET /?state=S&code=c HTTP/1.1\r\n");
    EXPECT_FALSE(late.connected());
  }
}

}  // namespace
}  // namespace tavolen::app::import
