#include "core/tools/builtin/http_fetch.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/truncate_chars.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "core/http/curl_library.h"
#include "core/http/http_client.h"

namespace tavolen::core::tools {

// The address guard's names, as the fetch uses them.
using runtime::AddressPolicy;
using runtime::blocked_egress_text;
using runtime::IpAddress;
using runtime::Resolver;
using runtime::screen_url;
using runtime::UrlEndpoint;

namespace {

constexpr const char* kUserAgent = "Tavolen/0.1";

struct UrlFree {
  void operator()(CURLU* url) const { http::curl::url_cleanup(url); }
};
struct TextFree {
  void operator()(char* text) const { http::curl::free(text); }
};
struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

using Url = std::unique_ptr<CURLU, UrlFree>;

// One parsed URL: the handle the request is made from, its text and where
// it leads.
struct ParsedUrl {
  Url handle;
  std::string text;
  std::optional<UrlEndpoint> endpoint;
};

// A URL the parser refused, shown by the parser's own text.
base::Error url_error(CURLUcode code) {
  return base::Error::invalid_params(std::string(http::curl::url_strerror(code)));
}

std::expected<ParsedUrl, base::Error> parse_url(const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    return std::unexpected(url_error(CURLUE_MALFORMED_INPUT));
  }
  Url handle(http::curl::url());
  if (!handle) return std::unexpected(url_error(CURLUE_OUT_OF_MEMORY));
  if (const auto code =
          http::curl::url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return std::unexpected(url_error(code));
  }
  char* raw = nullptr;
  if (const auto code = http::curl::url_get(handle.get(), CURLUPART_URL, &raw, 0);
      code != CURLUE_OK) {
    return std::unexpected(url_error(code));
  }
  std::unique_ptr<char, TextFree> normalised(raw);
  ParsedUrl parsed{std::move(handle), normalised.get(), std::nullopt};
  if (auto host = url_host(parsed.text)) {
    char* port = nullptr;
    std::uint16_t number = 0;
    if (http::curl::url_get(parsed.handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) ==
        CURLUE_OK) {
      std::unique_ptr<char, TextFree> owned(port);
      number = static_cast<std::uint16_t>(std::strtoul(port, nullptr, 10));
    }
    parsed.endpoint = UrlEndpoint{std::move(*host), number};
  }
  return parsed;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Past this many bytes the body is not read further, whatever it decodes
// to: four times the most bytes 100,000 characters take in UTF-8, kept for
// charsets that spend more bytes on a character.
constexpr std::size_t kMaxBodyBytes = std::size_t{4} * 1024 * 1024;

// What one request gave.
struct Response {
  long status = 0;
  std::string content_type;
  std::string body;
  std::optional<std::string> location;  // the absolute target of a redirect
  bool cut_short = false;               // more of the body was there than was read
};

// A response, or why the transfer gave none (kind Http; Denied when the
// address was blocked).
using Hop = std::expected<Response, base::Error>;

// Reads one response on the transfer's thread and hands it over once. The
// body is read only as far as the result can show: once it decodes to more
// than the characters kept, the rest is left unread; the body of a redirect
// that will be followed is not read at all.
class FetchResponse : public http::ResponseHandler {
 public:
  FetchResponse(std::promise<Hop> answer, std::size_t max_chars, std::function<bool()> abandoned)
      : answer_(std::move(answer)),
        max_chars_(max_chars),
        next_count_at_(max_chars + 1),
        abandoned_(std::move(abandoned)) {}

  bool abandoned() const override { return abandoned_ && abandoned_(); }

  void on_head(const http::ResponseHead& head) override {
    response_.content_type = shown_content_type(head.content_type);
    if (is_redirect(head.status) && head.redirect_url) response_.location = head.redirect_url;
  }

  bool on_status(long status) override {
    response_.status = status;
    if (!response_.location) return true;
    deliver(std::move(response_));
    return false;
  }

  bool on_body(std::string_view bytes) override {
    response_.body.append(bytes);
    if (!enough_read()) return true;
    response_.cut_short = true;
    deliver(std::move(response_));
    return false;
  }

  void on_end(long status, std::optional<std::string> failure) override {
    if (failure) {
      return deliver(
          std::unexpected(base::Error::with_text(base::Error::Kind::Http, std::move(*failure))));
    }
    response_.status = status;
    deliver(std::move(response_));
  }

 private:
  // Whether the body read so far holds more characters than are kept. It is
  // decoded again only each time it has doubled, so a long body costs a few
  // decodings in all.
  bool enough_read() {
    if (response_.body.size() > kMaxBodyBytes) return true;
    if (response_.body.size() < next_count_at_) return false;
    next_count_at_ = response_.body.size() * 2;
    const std::string text = decode_body(response_.body, response_.content_type);
    return base::first_chars(text, max_chars_).size() < text.size();
  }

  void deliver(Hop hop) {
    if (delivered_) return;
    delivered_ = true;
    answer_.set_value(std::move(hop));
  }

  std::promise<Hop> answer_;
  std::size_t max_chars_;
  std::size_t next_count_at_;
  Response response_;
  bool delivered_ = false;
  std::function<bool()> abandoned_;
};

// One GET through the HTTP client, on the calling thread: waits for the
// response, which the time left bounds.
Hop request(const ParsedUrl& url, std::chrono::milliseconds time_left,
            const FetchOptions& options) {
  auto refused = std::make_shared<std::atomic<bool>>(false);
  http::HttpRequest get;
  get.method = "GET";
  get.url = url.text;
  get.limits.total = std::max(std::chrono::milliseconds(1), time_left);
  // Through a proxy, the connected address would not be the server's.
  get.connection.use_proxy = false;
  get.connection.resolve = options.connect_to;
  get.connection.user_agent = kUserAgent;
  // Whatever the name resolved to by now, a blocked address gets no socket.
  get.connection.refuse_address = [blocked = options.blocked, refused](const IpAddress& address) {
    if (!blocked(address)) return false;
    refused->store(true);
    return true;
  };

  std::promise<Hop> promise;
  auto answer = promise.get_future();
  http::HttpClient client;
  http::HttpTransfer transfer = client.start(
      std::move(get),
      std::make_shared<FetchResponse>(std::move(promise), kMaxBodyChars, options.abandoned));
  Hop hop = answer.get();
  if (!hop && options.abandoned && options.abandoned()) {
    return std::unexpected(base::Error::with_text(base::Error::Kind::Http, kFetchAbandoned));
  }
  if (!hop && refused->load()) {
    return std::unexpected(base::Error::with_text(
        base::Error::Kind::Denied, blocked_egress_text(url.endpoint ? url.endpoint->host : "")));
  }
  return hop;
}

// Whether a redirect to `target` may be followed after the URLs visited so
// far; the refusal text when not.
std::optional<std::string> redirect_refusal(const ParsedUrl& target,
                                            const std::vector<std::string>& visited,
                                            const EgressGate& gate, const FetchOptions& options) {
  if (visited.size() > kMaxRedirectUrls) {
    return "too many redirects (>" + std::to_string(kMaxRedirectUrls) + ")";
  }
  if (auto refused = screen_url(target.endpoint, options.resolver, options.blocked)) {
    return refused;
  }
  if (!target.endpoint) return std::string("blocked redirect to a URL with no host");
  const auto previous = url_host(visited.back());
  const std::optional<std::string_view> previous_host =
      previous ? std::optional<std::string_view>(*previous) : std::nullopt;
  if (!gate.allows_redirect_to(target.endpoint->host, previous_host)) {
    return "blocked redirect to " + target.endpoint->host;
  }
  return std::nullopt;
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string charset_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    const std::size_t next = content_type.find(';', at + 1);
    std::string_view parameter = content_type.substr(
        at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    parameter = base::trim_white_space(parameter);
    const auto equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        lower_ascii(base::trim_white_space(parameter.substr(0, equals))) == "charset") {
      std::string_view value = base::trim_white_space(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return lower_ascii(base::trim_white_space(value));
    }
    at = next;
  }
  return {};
}

// Web content labelled Latin-1 or ASCII is windows-1252 in practice.
std::string converter_name(const std::string& label) {
  static const std::vector<std::string> kWindows1252 = {
      "ascii",  "us-ascii",     "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1",    "l1",
      "cp1252", "windows-1252", "x-cp1252",   "cp819",     "ibm819",     "iso-ir-100"};
  if (std::find(kWindows1252.begin(), kWindows1252.end(), label) != kWindows1252.end()) {
    return "windows-1252";
  }
  return label;
}

std::optional<std::string> decode_with(const std::string& charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset.c_str(), &status));
  if (U_FAILURE(status) || !converter) return std::nullopt;
  std::u16string wide(bytes.size() * 2 + 16, u'\0');
  const int32_t length =
      ucnv_toUChars(converter.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                    static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  wide.resize(static_cast<std::size_t>(length));
  std::string out(wide.size() * 3 + 16, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, wide.data(),
                     static_cast<int32_t>(wide.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::optional<std::string> refusal_without_lookup(const std::string& url,
                                                  const AddressPolicy& blocked) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  // Names are not looked up, except those of the loopback interface.
  const Resolver loopback_names = [](const std::string& host, std::uint16_t) {
    if (host == "localhost" || host.ends_with(".localhost")) {
      return std::vector<IpAddress>{boost::asio::ip::address_v4::loopback(),
                                    boost::asio::ip::address_v6::loopback()};
    }
    return std::vector<IpAddress>{};
  };
  return screen_url(parsed->endpoint, loopback_names, blocked);
}

std::string shown_content_type(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  }
  return std::string(value);
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  const std::string charset = charset_of(content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") {
    return base::to_lossy_utf8(bytes);
  }
  if (auto decoded = decode_with(converter_name(charset), bytes)) return std::move(*decoded);
  return base::to_lossy_utf8(bytes);
}

ToolResult fetch_url(const std::string& url, const EgressGate& gate, const FetchOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  auto current = parse_url(url);
  if (!current) return std::unexpected(current.error().own_text());
  if (auto refused = screen_url(current->endpoint, options.resolver, options.blocked)) {
    return std::unexpected(*refused);
  }
  std::vector<std::string> visited = {current->text};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto response = request(*current, left, options);
    if (!response) return std::unexpected(response.error().own_text());
    if (const auto& location = response->location) {
      auto target = parse_url(*location);
      if (!target) return std::unexpected(target.error().own_text());
      if (auto refused = redirect_refusal(*target, visited, gate, options)) {
        return std::unexpected(*refused);
      }
      visited.push_back(target->text);
      current = std::move(target);
      continue;
    }
    const std::string text = decode_body(response->body, response->content_type);
    const std::string_view body = base::first_chars(text, kMaxBodyChars);
    const bool truncated = body.size() < text.size();
    return nlohmann::json{{"body", body},
                          {"content_type", std::move(response->content_type)},
                          {"status", response->status},
                          {"truncated", truncated || response->cut_short}};
  }
}

}  // namespace tavolen::core::tools
