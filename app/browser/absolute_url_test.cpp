/*
 * Checks URL parsing and the questions asked of a parsed URL with tables of literal texts. Each
 * test loops over its table and names the text in the failure message. Apart from the table of
 * refused texts, the cases must parse before the function under test is called, so a failure there
 * points at the parser and not at that function.
 */
#include "app/browser/absolute_url.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tavolen::app::browser {
namespace {

TEST(AbsoluteUrlTest, AbsoluteAddressesOfEveryScheme) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* kept;
  };
  // The kept text differs from the input only by the clean-up: upper case, "%41" and "0x7f.1" all
  // stay. The literals with \xc3\xbc are split because the "c" of "cher" would otherwise be read
  // as one more hex digit of the escape.
  const Case cases[] = {
      {"https://example.com", "https", "https://example.com"},
      {"HTTPS://Example.COM/a?b#c", "https", "HTTPS://Example.COM/a?b#c"},
      {" \x01https://a.test/\n ", "https", "https://a.test/"},
      {"ht\ttp://a.\ntest/", "http", "http://a.test/"},
      {"http:example.com", "http", "http:example.com"},
      {"http://user:pw@example.com:8080/x", "http", "http://user:pw@example.com:8080/x"},
      {"http://127.0.0.1:3000/", "http", "http://127.0.0.1:3000/"},
      {"http://127.1/", "http", "http://127.1/"},
      {"http://0x7f.1/", "http", "http://0x7f.1/"},
      {"http://[::1]:3000/", "http", "http://[::1]:3000/"},
      {"http://ex%41mple.com/", "http", "http://ex%41mple.com/"},
      {"https://b\xc3\xbc"
       "cher.de/",
       "https",
       "https://b\xc3\xbc"
       "cher.de/"},
      {"https://a.test\\path", "https", "https://a.test\\path"},
      {"http://a.test:/", "http", "http://a.test:/"},
      {"about:blank", "about", "about:blank"},
      {"data:text/html,<p>hi", "data", "data:text/html,<p>hi"},
      {"javascript:alert(1)", "javascript", "javascript:alert(1)"},
      {"mailto:a@b.test", "mailto", "mailto:a@b.test"},
      {"file:///etc/hosts", "file", "file:///etc/hosts"},
      {"file://C:/x", "file", "file://C:/x"},
      {"foo://host:12/p", "foo", "foo://host:12/p"},
      {"foo://", "foo", "foo://"},
      // A host and port without a scheme parses as a scheme of its own.
      {"localhost:3000", "localhost", "localhost:3000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse_absolute_url(c.text);
    // FAIL returns from the test, so an empty optional is never dereferenced, but the remaining
    // cases do not run. The EXPECT checks below let the loop go on.
    if (!url) FAIL() << "url has no value";
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->text, c.kept);
  }
}

TEST(AbsoluteUrlTest, TextsThatAreNoAbsoluteAddress) {
  for (const char* text : {
           "",
           "   ",
           "example.com",
           "/relative/path",
           "?q=1",
           "1http://a.test/",
           "ht tp://a.test/",
           "http://",
           "http:///",
           "https://user@/",
           "http://exa mple.com/",
           "http://a%20b/",
           "http://a<b/",
           "http://a.test:99999/",
           "http://a.test:8x/",
           "http://[::1/",
           "http://[zz]/",
           "http://256.0.0.1/",
           "http://1.2.3.4.5/",
           "http://0x100000000/",
           "http://09.1/",
           "file://host:80/",
           "foo://exa mple/",
           "foo://host:x/",
       }) {
    EXPECT_FALSE(parse_absolute_url(text).has_value()) << text;
  }
}

TEST(AbsoluteUrlTest, OnlyHttpAndHttpsAreWebAddresses) {
  // The upper-case scheme shows that the comparison uses the lowered scheme. ftp is special to the
  // parser, yet is no web address.
  const std::pair<const char*, bool> cases[] = {
      {"http://a.test/", true}, {"HTTPS://a.test/", true},     {"about:blank", false},
      {"file:///etc/x", false}, {"javascript:void(0)", false}, {"ftp://a.test/", false},
  };
  for (const auto& [text, web] : cases) {
    const auto url = parse_absolute_url(text);
    if (!url) FAIL() << text;
    EXPECT_EQ(is_web_url(*url), web) << text;
  }
}

TEST(AbsoluteUrlTest, AgentsGoOnlyToWebAddressesAndTheEmptyPage) {
  // Every text here parses, including the refused ones, so the refusals come from
  // is_agent_destination alone. "ABOUT:blank" passes because only the scheme is lowered, and the
  // padded one because clean-up removes the space and line break.
  const std::pair<const char*, bool> cases[] = {
      {"https://a.test/x", true},
      {"http://127.0.0.1:9/", true},
      {"about:blank", true},
      {"ABOUT:blank", true},
      {" about:blank\n", true},
      {"about:blank#top", false},
      {"about:version", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<p>x</p>", false},
      {"chrome://settings", false},
      {"ftp://a.test/", false},
      {"blob:https://a.test/1", false},
  };
  for (const auto& [text, allowed] : cases) {
    const auto url = parse_absolute_url(text);
    if (!url) FAIL() << text;
    EXPECT_EQ(is_agent_destination(*url), allowed) << text;
  }
}

TEST(AbsoluteUrlTest, AWebAddressLeadsToItsHostAsLookedUpAndItsPort) {
  // The number forms can be checked by hand: octal 0300 and 0250 are 192 and 168, and 3232235777
  // is 192 * 2^24 + 168 * 2^16 + 1 * 256 + 1. An empty port, as in "example.com:", gives the
  // scheme's default.
  const std::tuple<std::string_view, std::string_view, int> cases[] = {
      {"http://Example.COM/a", "example.com", 80},
      {"https://example.com:8443/", "example.com", 8443},
      {"https://example.com:/", "example.com", 443},
      {"http://u:p@host.test:81/", "host.test", 81},
      {"http:\\\\back.test\\x", "back.test", 80},
      {"http://0x7f000001/", "127.0.0.1", 80},
      {"http://127.1:631/", "127.0.0.1", 631},
      {"http://0300.0250.1.1/", "192.168.1.1", 80},
      {"http://3232235777/", "192.168.1.1", 80},
      {"http://[::1]:8080/", "[::1]", 8080},
      {"http://[FE80::1]/", "[fe80::1]", 80},
      {"http://b\xc3\xbc"
       "cher.test/",
       "xn--bcher-kva.test", 80},
      {"http://%6c%6fcalhost/", "localhost", 80},
  };
  for (const auto& [text, host, port] : cases) {
    const auto url = parse_absolute_url(text);
    if (!url) FAIL() << text;
    const auto endpoint = web_endpoint(*url);
    if (!endpoint) FAIL() << text;
    EXPECT_EQ(endpoint->host, host) << text;
    EXPECT_EQ(endpoint->port, port) << text;
  }
  // These parse but have no endpoint, even the file address, whose scheme is special.
  for (std::string_view other : {"about:blank", "data:text/plain,x", "file:///etc/hosts"}) {
    const auto url = parse_absolute_url(other);
    if (!url) FAIL() << other;
    EXPECT_FALSE(web_endpoint(*url).has_value()) << other;
  }
}

}  // namespace
}  // namespace tavolen::app::browser
