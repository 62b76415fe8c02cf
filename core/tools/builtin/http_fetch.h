#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/egress_gate.h"
#include "core/tools/tool_result.h"
#include "runtime/address_guard.h"

namespace tavolen::core::tools {

// How http_get fetches. The defaults are the tool's; tests shorten the
// time-out, hand in a fake resolver and open 127.0.0.1 for a local server.
struct FetchOptions {
  std::chrono::milliseconds timeout{20000};  // bounds the whole fetch
  runtime::Resolver resolver = runtime::system_resolver();
  runtime::AddressPolicy blocked = runtime::ip_is_blocked;
  // Addresses to connect to instead of resolving, libcurl's
  // "host:port:address" entries (tests name hosts without DNS).
  std::vector<std::string> connect_to;
  // Asked while the fetch waits for the server (about once a second, from
  // another thread): once true, nobody will read the answer and the fetch
  // ends with kFetchAbandoned. None: the fetch runs to its end.
  std::function<bool()> abandoned;
};

inline constexpr const char* kFetchAbandoned = "http_get abandoned: the app is shutting down";

inline constexpr std::size_t kMaxBodyChars = 100000;
inline constexpr std::size_t kMaxRedirectUrls = 10;

// GETs the URL with the User-Agent "Tavolen/0.1" and follows redirects
// itself, each hop screened by the address guard and the egress gate. The
// address of every connection is checked again as it is made, so a name
// that resolves elsewhere between the screen and the connection is refused
// too. Proxies are not used: through one, the connected address would not
// be the server's. Gives {"body", "content_type", "status", "truncated"}:
// the body decoded by its charset (UTF-8 when none, invalid sequences
// replaced), cut to 100,000 characters.
ToolResult fetch_url(const std::string& url, const EgressGate& gate,
                     const FetchOptions& options = {});

// The address guard's refusal of a URL that is refused whatever the network
// says: its host is an address written out that `blocked` refuses, or a name
// of the loopback interface ("localhost" or a name under it). None
// otherwise, and for a URL that does not parse. Nothing is looked up.
std::optional<std::string> refusal_without_lookup(
    const std::string& url, const runtime::AddressPolicy& blocked = runtime::ip_is_blocked);

// The Content-Type value as the result shows it: empty when it holds a byte
// other than tab or 0x20 to 0x7E.
std::string shown_content_type(std::string_view value);

// The body as text by the charset its Content-Type names: UTF-8 when none is
// named or the name is unknown; invalid sequences replaced by U+FFFD.
std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace tavolen::core::tools
