/*
 * Receives an OAuth redirect on a loopback socket and provides the encoding and random values that
 * the flow needs. LoopbackListener::bind opens the port first, because the redirect URI contains
 * it; wait_for_redirect then accepts one connection, reads its request, decides the outcome and
 * answers the browser with a short page. Accepting and reading share one deadline. Deciding is
 * kept apart from the socket work: read_redirect_request takes plain text and touches no
 * descriptor.
 */
#include "app/import/oauth_loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/ascii.h"
#include "base/error.h"
#include "base/try.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::app::import {

namespace {

constexpr std::string_view kAlphanumerics =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string system_error_text(int error) { return base::IoError::from_errno(error).message; }

// getrandom may deliver fewer bytes than asked for or be interrupted, so the loop collects until
// all four are filled.
std::uint32_t secure_random_u32() {
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<char*>(&value);
  std::size_t got = 0;
  while (got < sizeof(value)) {
    const ssize_t n = ::getrandom(bytes + got, sizeof(value) - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return value;
}

// Base64 with '-' and '_' in place of '+' and '/', and no '=' at the end, so the text can stand in
// a URL as it is.
std::string base64url_unpadded(const unsigned char* data, std::size_t size) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < size; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  // One left-over byte gives 2 characters and two give 3. The 32 bytes of a SHA-256 digest make 10
  // full groups, 40 characters, plus 3 for the last two bytes: 43.
  if (size - i == 1) {
    const std::uint32_t v = data[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (size - i == 2) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

// The words of a line separated by runs of white space.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  // npos means that no word is open; any other value is the offset where the current word began.
  std::size_t start = std::string_view::npos;
  for (std::size_t offset = 0; offset < line.size();) {
    const auto step = base::utf8_decode_at(line, offset);
    // Bytes that do not decode count as part of a word. The '\r' before the line's end is white
    // space, so it does not stick to the last word.
    const bool blank =
        step.code_point >= 0 && base::is_white_space(static_cast<char32_t>(step.code_point));
    if (blank && start != std::string_view::npos) {
      words.push_back(line.substr(start, offset - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = offset;
    }
    offset += step.length;
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

std::vector<std::string> picked_ids_of(std::string_view value) {
  std::vector<std::string> ids;
  // The bound includes value.size(), where substr is still valid and gives an empty piece. Blank
  // pieces are dropped: "a,, b" gives "a" and "b".
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view id = base::trim_white_space(value.substr(start, comma - start));
    if (!id.empty()) ids.emplace_back(id);
    start = comma + 1;
  }
  return ids;
}

// Waits until the descriptor is readable or the deadline passes: 0 when
// ready, ETIMEDOUT when the time is up, another errno on failure.
int wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Recomputed on every round, so interrupted or sliced polls do not lengthen the wait. Less
    // than a whole millisecond left rounds down to zero and counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd entry{fd, POLLIN, 0};
    // One poll lasts at most 60 seconds, which keeps the cast to int in range for a distant
    // deadline; the loop then goes on with what is left.
    const int ready =
        ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    // A hang-up or socket error also makes poll return above zero. It is reported as ready, and
    // the accept or recv that follows brings out the actual result.
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

// A socket call that failed while the redirect was awaited: "<doing>
// <provider> redirect: <the system's text>".
base::Error socket_failure(std::string_view doing, std::string_view provider, int error) {
  return base::Error::io(base::IoError{
      std::error_code(error, std::generic_category()),
      std::string(doing) + " " + std::string(provider) + " redirect: " + system_error_text(error)});
}

// Waits as wait_readable does; the time running out is the I/O error "timed
// out waiting for <provider> redirect".
std::expected<void, base::Error> await_readable(int fd,
                                                std::chrono::steady_clock::time_point deadline,
                                                std::string_view doing, std::string_view provider) {
  // ETIMEDOUT is wait_readable's own signal for the deadline, so it gets the timeout wording
  // instead of the system's text.
  const int waited = wait_readable(fd, deadline);
  if (waited == 0) return {};
  if (waited != ETIMEDOUT) return std::unexpected(socket_failure(doing, provider, waited));
  return std::unexpected(base::Error::io(
      base::IoError{std::make_error_code(std::errc::timed_out),
                    "timed out waiting for " + std::string(provider) + " redirect"}));
}

// The first read of the accepted connection, as UTF-8 (invalid sequences
// replaced).
std::expected<std::string, base::Error> receive_request(
    int connection, std::string_view provider, std::chrono::steady_clock::time_point deadline) {
  TRY(await_readable(connection, deadline, "failed to read", provider));
  std::array<char, 8192> buffer{};
  ssize_t received = -1;
  do {
    received = ::recv(connection, buffer.data(), buffer.size(), 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return std::unexpected(socket_failure("failed to read", provider, errno));
  // Zero bytes, from a peer that closed without sending, become an empty string, which
  // request_query then refuses as an invalid redirect.
  return base::to_lossy_utf8(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
}

// The query pairs of the request line's target; none without a target.
std::expected<std::map<std::string, std::string>, base::Error> request_query(
    std::string_view request, const std::string& provider) {
  // Without a newline find gives npos and the whole text is taken as the line. "GET /?code=x
  // HTTP/1.1" splits into three words, of which the second is the target.
  const auto words = words_of(request.substr(0, request.find('\n')));
  if (words.size() < 2) {
    return std::unexpected(base::Error::invalid_params("invalid " + provider + " redirect"));
  }
  const std::string_view target = words[1];
  const auto question = target.find('?');
  // A target without '?' gives an empty map, not an error. A request for "/favicon.ico" therefore
  // fails later, at the state check.
  return parse_query_pairs(question == std::string_view::npos ? std::string_view()
                                                              : target.substr(question + 1));
}

// Reads the one request on the accepted connection, decides the outcome
// and shows it to the browser; a request that cannot be read gets no page.
std::expected<OAuthRedirect, base::Error> read_redirect(
    int connection, const OAuthProvider& provider, std::string_view expected_state,
    bool picked_files_required, std::chrono::steady_clock::time_point deadline) {
  const std::string request = TRY(receive_request(connection, provider.name, deadline));
  // The page is written after the decision because its wording depends on it. A refused redirect
  // still gets a page, the one that reports failure.
  auto redirect = read_redirect_request(request, provider, expected_state, picked_files_required);
  write_oauth_result_page(connection, provider.label, redirect.has_value());
  return redirect;
}

}  // namespace

std::expected<OAuthRedirect, base::Error> read_redirect_request(std::string_view request,
                                                                const OAuthProvider& provider,
                                                                std::string_view expected_state,
                                                                bool picked_files_required) {
  const std::string name(provider.name);
  const auto query = TRY(request_query(request, name));
  const auto state = query.find("state");
  // The state is compared before anything else is read from the query, so neither an error text
  // nor a code is taken from a request that does not belong to this sign-in.
  if (state == query.end() || state->second != expected_state) {
    return std::unexpected(
        base::Error::with_text(base::Error::Kind::Denied, name + " state did not match"));
  }
  // Looked up before the code, so a provider's refusal is reported with its own text rather than
  // as a missing code.
  if (const auto error = query.find("error"); error != query.end()) {
    return std::unexpected(base::Error::internal(name + " failed: " + error->second));
  }
  const auto code = query.find("code");
  if (code == query.end()) {
    return std::unexpected(
        base::Error::invalid_params(name + " did not return an authorization code"));
  }
  OAuthRedirect redirect{code->second, {}};
  // For providers without picked files the ids are left empty, and picked_files_required has no
  // effect.
  if (!provider.reads_picked_files) return redirect;
  if (const auto picked = query.find("picked_file_ids"); picked != query.end()) {
    redirect.picked_file_ids = picked_ids_of(picked->second);
  }
  if (picked_files_required && redirect.picked_file_ids.empty()) {
    return std::unexpected(
        base::Error::invalid_params("Google Picker did not return selected files"));
  }
  return redirect;
}

// Leaves the unreserved characters of RFC 3986 as they are and turns every other byte into '%' and
// two upper-case digits: "a b/" becomes "a%20b%2F".
std::string percent_encode(std::string_view text) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // char may be signed, so without the cast a byte of 0x80 or more could shift to a negative
    // index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

// Decodes one name or value of a query by the form rules, where '+' is a space: "a%20b+c" gives "a
// b c". A '%' without two hexadecimal digits after it stays as it is.
std::string percent_decode_component(std::string_view component) {
  std::string bytes;
  bytes.reserve(component.size());
  for (std::size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < component.size() &&
               base::hex_digit_value(component[i + 1]) >= 0 &&
               base::hex_digit_value(component[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(base::hex_digit_value(component[i + 1]) * 16 +
                                        base::hex_digit_value(component[i + 2])));
      // Skips the two digits; the loop's own step moves past the '%'.
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Converted once at the end, because the bytes of one UTF-8 character can be spread over several
  // escapes, as in "%C3%A9".
  return base::to_lossy_utf8(bytes);
}

std::map<std::string, std::string> parse_query_pairs(std::string_view query) {
  std::map<std::string, std::string> pairs;
  for (std::size_t start = 0; start <= query.size();) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    // Split before decoding, so an escaped "%26" or "%3D" stays part of its name or value.
    const std::string_view piece = query.substr(start, end - start);
    if (const auto equals = piece.find('='); equals != std::string_view::npos) {
      // Splits at the first '=', so "a=1=2" gives "1=2" for "a". A repeated name keeps its last
      // value, and pieces without '=' are left out: "a=1&b&a=2" gives just a = "2".
      pairs.insert_or_assign(percent_decode_component(piece.substr(0, equals)),
                             percent_decode_component(piece.substr(equals + 1)));
    }
    start = end + 1;
  }
  return pairs;
}

std::string random_oauth_value() {
  std::string value;
  value.reserve(64);
  while (value.size() < 64) {
    // Six bits give 0 to 63, but there are 62 characters, so 62 and 63 are drawn again. Taking a
    // remainder instead would make the first two letters more likely.
    const std::uint32_t index = secure_random_u32() >> 26;  // the top six bits
    if (index < kAlphanumerics.size()) value.push_back(kAlphanumerics[index]);
  }
  return value;
}

// Encodes the raw digest bytes, not their hexadecimal text, as PKCE's S256 method requires.
std::string code_challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url_unpadded(digest.data(), digest.size());
}

std::expected<LoopbackListener, base::Error> LoopbackListener::bind() {
  // Reads errno when called, so it must run directly after the failing call, before anything else
  // can change it.
  const auto failure = [] {
    return std::unexpected(base::Error::io(base::IoError::from_errno(errno)));
  };
  base::FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to the loopback address, so other machines cannot connect to it.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  // Listening starts here, before the caller can learn the port, so a browser that connects early
  // waits in the queue instead of being refused.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd.get(), 1) != 0) {
    return failure();
  }
  socklen_t size = sizeof(address);
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return failure();
  // sin_port is in network byte order; without ntohs a little-endian machine would put the wrong
  // number into the redirect URI.
  return LoopbackListener(std::move(fd), ntohs(address.sin_port));
}

std::string LoopbackListener::redirect_uri() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::expected<OAuthRedirect, base::Error> wait_for_redirect(LoopbackListener listener,
                                                            const OAuthProvider& provider,
                                                            std::string_view expected_state,
                                                            bool picked_files_required,
                                                            std::chrono::milliseconds wait) {
  // Fixed once and handed on to the read, so a connection that arrives late leaves just the rest
  // of the wait for its request.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  TRY(await_readable(listener.fd(), deadline, "failed to receive", provider.name));
  int raw = -1;
  do {
    raw = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return std::unexpected(socket_failure("failed to receive", provider.name, errno));
  // Owned from here on, so the descriptor is closed on every way out.
  base::FileDescriptor connection(raw);
  auto outcome =
      read_redirect(connection.get(), provider, expected_state, picked_files_required, deadline);
  (void)connection.close();
  return outcome;  // the listener closes as it goes
}

std::string oauth_result_page(std::string_view label, bool success) {
  const std::string body =
      std::string(label) + (success ? " connected. You can close this tab and return to Tavolen."
                                    : " connection failed. Return to Tavolen and try again.");
  // The status is 200 for a failed sign-in as well; just the text differs. content-length counts
  // the body's bytes, which size() gives directly.
  return "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: " +
         std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body;
}

void write_oauth_result_page(int connection, std::string_view label, bool success) {
  const std::string page = oauth_result_page(label, success);
  std::size_t sent = 0;
  while (sent < page.size()) {
    // send may take part of the page, so the rest is sent from the new offset. MSG_NOSIGNAL turns
    // a connection closed by the browser into an error return; otherwise SIGPIPE would by default
    // end the process.
    const ssize_t n = ::send(connection, page.data() + sent, page.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A failed send is dropped: the page just informs the user, and the sign-in's outcome is
    // already decided.
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace tavolen::app::import
