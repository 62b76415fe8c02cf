#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavolen::core::http {

// How long one transfer may wait; zero sets no bound. Each expiry ends the
// transfer with a failure that says which wait ran out.
struct TransferLimits {
  // To have the connection made: name look-up, TCP and TLS.
  std::chrono::milliseconds connect{0};
  // Without a byte moving either way, from the start of the transfer on: a
  // server that took the request and then fell silent, before its headers
  // or in the middle of its body.
  std::chrono::milliseconds idle{0};
  // The whole transfer, from the start to the last byte of the body.
  std::chrono::milliseconds total{0};
};

// Where and how a transfer may connect. The defaults are a model call's:
// proxies from the environment, names looked up, any address.
struct ConnectionRules {
  // False: straight to the server, whatever the environment names.
  bool use_proxy = true;
  // Entries "host:port:address" taking the place of a name look-up.
  std::vector<std::string> resolve;
  // Asked with the address of each connection about to be made, after any
  // look-up; true refuses it, and the transfer then fails.
  std::function<bool(const boost::asio::ip::address&)> refuse_address;
  // Sent as the User-Agent when not empty.
  std::string user_agent;
};

// An HTTP request ready to be sent; headers go out in this order. Only http
// and https URLs are fetched, and a redirect is never followed: the caller
// sees it as the response.
struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  TransferLimits limits;
  ConnectionRules connection;
};

// Why the request must not be sent, or none. A header that would let its
// value break out of its line (CR, LF, NUL or another control byte) is refused
// rather than sent; the value is never quoted, since it may be an API key.
std::optional<std::string> invalid_header(const HttpRequest& request);

}  // namespace tavolen::core::http
