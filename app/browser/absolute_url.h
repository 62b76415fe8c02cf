#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "runtime/address_guard.h"

namespace tavolen::app::browser {

// An address a browser may load: an absolute URL as the WHATWG URL standard
// parses it without a base. Only the parser's verdict and the scheme are
// kept; the browser canonicalises the text itself.
struct AbsoluteUrl {
  std::string scheme;  // lower-cased, without the colon: "https", "about"
  // The text after the standard's clean-up: C0 controls and spaces around
  // it dropped, tabs and line breaks inside it removed.
  std::string text;
};

// The address when `text` parses as an absolute URL, else none. Schemes of
// every kind parse ("about:blank", "data:...", "mailto:..."); the special
// ones (http, https, ws, wss, ftp, file) must have a valid host and port
// where the standard requires them.
std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text);

// Whether the address is one of the web's own: http or https.
bool is_web_url(const AbsoluteUrl& url);

// Where a web address leads: its host as the browser looks it up (lower
// case, punycode, an IPv4 address in any of the standard's number forms
// written as dotted decimal, an IPv6 address in brackets) and its port (the
// scheme's default when none is written). None for other schemes.
std::optional<runtime::UrlEndpoint> web_endpoint(const AbsoluteUrl& url);

// Whether an agent may send a browser there: a web address or the empty
// page "about:blank". Other schemes (file:, javascript:, data:, chrome:)
// would let a model read local files or run script outside any page.
bool is_agent_destination(const AbsoluteUrl& url);

// The refusal of a text that is no address a browser may go to:
// "bad url: " and the text as sent (InvalidParams).
base::Error bad_url(std::string_view text);

}  // namespace tavolen::app::browser
