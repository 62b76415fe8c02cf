/*
 * Judges whether a text is an absolute URL and, for http and https, works out the host and port it
 * leads to. parse_absolute_url cleans the text, splits off the scheme and passes the remainder to
 * valid_rest, which picks the file, special or generic rules and ends in the host and port checks.
 * Those checks give a verdict only and leave the kept text as written. web_endpoint therefore cuts
 * the authority out of that text again and derives the host's canonical form from it. The one
 * lasting state is an IDNA handle opened on first need.
 */
#include "app/browser/absolute_url.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavolen::app::browser {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares exact bytes, so the scheme must be lower-cased first, as parse_absolute_url does before
// calling valid_rest.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The standard's clean-up before parsing.
std::string cleaned(std::string_view text) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, pass the
  // comparison and be trimmed away.
  const auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// Code points a host may not contain, whichever kind of host it is.
bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// A domain (after IDNA) may not contain these either.
bool is_forbidden_domain_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || byte <= 0x1f || c == '%' || byte == 0x7f;
}

// An empty port passes, as do leading zeros. Returning as soon as the value exceeds 65535 also
// keeps the multiplication from overflowing, however many digits follow.
bool valid_port(std::string_view port) {
  if (!std::ranges::all_of(port, is_digit)) return false;
  std::uint32_t value = 0;
  for (char c : port) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

bool valid_ipv6(std::string_view inside) {
  std::array<unsigned char, 16> address{};
  return inet_pton(AF_INET6, std::string(inside).c_str(), address.data()) == 1;
}

// Yields at least one part, even for an empty host, so callers may use back(). Adjacent dots give
// an empty part, which ipv4_number refuses.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? host.npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The host's dot-separated parts, a trailing empty one dropped.
std::vector<std::string_view> ipv4_parts(std::string_view host) {
  auto parts = split_dots(host);
  // The size check keeps a lone empty part, so the result is never empty. Dropping the trailing
  // one makes "127.0.0.1." read as an address too.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// Decides by the last part alone whether a host must be an IPv4 address. "a.1" therefore counts as
// a number and is then refused by ipv4_address, rather than passing as a name. A bare "0x" counts
// as well.
bool ends_in_a_number(std::string_view host) {
  const auto last = ipv4_parts(host).back();
  if (!last.empty() && std::ranges::all_of(last, is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x' &&
         std::ranges::all_of(last.substr(2), is_hex);
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hex
// with 0x. None when it is not a number; values past 2^32 are capped there.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // The prefix sets the radix and is removed before the digits are read. A lone "0" stays decimal,
  // "0x" leaves no digits and gives 0, and "09" fails because 9 is no octal digit.
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = 0;
    if (is_digit(c)) {
      digit = c - '0';
    } else if (radix == 16 && is_hex(c)) {
      digit = lower(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    // Capping after each digit keeps the next multiplication within 64 bits. The cap, 2^33, is
    // above the largest limit in ipv4_address, 2^32, so a capped value is still refused there.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
  }
  return value;
}

// The address of a host the standard reads as IPv4 ("0x7f000001", "127.1",
// "0177.0.0.1"): the last part fills the bytes the others leave. None when
// a part is not a number or is too large for its place.
std::optional<std::uint64_t> ipv4_address(std::string_view host) {
  const auto parts = ipv4_parts(host);
  if (parts.size() > 4) return std::nullopt;
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    const bool last = i + 1 == parts.size();
    // With n parts the last one covers 5 - n bytes, and each earlier one a single byte from the
    // top. For "127.1" the last part must be below 2^24, and the address is (127 << 24) + 1, which
    // is 127.0.0.1. A single part may use all 32 bits.
    const std::uint64_t limit = last ? std::uint64_t{1} << (8 * (5 - parts.size())) : 256;
    if (*number >= limit) return std::nullopt;
    address += last ? *number : *number << (8 * (3 - i));
  }
  return address;
}

bool valid_ipv4(std::string_view host) { return ipv4_address(host).has_value(); }

int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it stands. Decoding is a single
    // pass, so "%2541" gives "%41" and not "A".
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The standard's "domain to ASCII": UTS #46 without hyphen or length
// checks, and without STD3 rules. ASCII domains without an "xn--" label
// are only lower-cased.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const bool ascii =
      std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered(domain);
  std::ranges::transform(lowered, lowered.begin(), lower);
  // An "xn--" label is plain ASCII but encodes other characters, so it has to go through ICU to be
  // checked.
  const bool punycode = lowered.starts_with("xn--") || lowered.find(".xn--") != std::string::npos;
  if (ascii && !punycode) return lowered;

  // Opened once and kept for the life of the process. If opening fails, the null is kept too, and
  // each later domain that needs ICU is refused.
  static UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  if (!idna) return std::nullopt;
  // A result too long for this buffer makes ICU report a failure status, so the domain is refused
  // and not cut short.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const auto length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Two kinds of failure are tested: status for the call itself, info.errors for faults in the
  // name. Masking out kIgnored lets through length, hyphen and empty-label faults.
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The host of a special URL (not file's empty one).
bool valid_special_host(std::string_view host) {
  if (host.starts_with('[')) {
    return host.size() >= 2 && host.ends_with(']') && valid_ipv6(host.substr(1, host.size() - 2));
  }
  // Decoding comes before the character checks so that an escaped delimiter is seen: "a%20b"
  // becomes "a b" and is refused for its space. The later steps must work on this ASCII form,
  // since mapping can turn other characters into digits or dots.
  const auto ascii = domain_to_ascii(percent_decoded(host));
  if (!ascii || ascii->empty()) return false;
  if (std::ranges::any_of(*ascii, is_forbidden_domain_char)) return false;
  return !ends_in_a_number(*ascii) || valid_ipv4(*ascii);
}

// The host of any other scheme: kept as written, percent signs allowed.
bool valid_opaque_host(std::string_view host) {
  if (host.starts_with('[')) {
    return host.size() >= 2 && host.ends_with(']') && valid_ipv6(host.substr(1, host.size() - 2));
  }
  return std::ranges::none_of(host, is_forbidden_host_char);
}

// Splits "host:port" at the colon outside brackets; a port must be digits
// below 65536 (empty is allowed).
bool valid_host_and_port(std::string_view host_port, bool special) {
  // Only the first colon outside brackets counts, so the colons of "[::1]:3000" before the bracket
  // closes are passed over. In "a:b:1" the port would be "b:1", which fails.
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < host_port.size(); ++i) {
    if (host_port[i] == '[') in_brackets = true;
    if (host_port[i] == ']') in_brackets = false;
    if (host_port[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  const auto host = host_port.substr(0, colon);
  if (colon != std::string_view::npos && !valid_port(host_port.substr(colon + 1))) return false;
  if (special) return !host.empty() && valid_special_host(host);
  if (host.empty()) return colon == std::string_view::npos;
  return valid_opaque_host(host);
}

// The authority, from `rest` (after the slashes) up to the path, query or
// fragment; backslashes end it in special URLs.
std::string_view authority_of(std::string_view rest, bool special) {
  const auto end = rest.find_first_of(special ? "/\\?#" : "/?#");
  return rest.substr(0, end);
}

bool valid_authority(std::string_view authority, bool special) {
  // The last "@" ends the credentials, so in "a@b@host" the host is "host".
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;  // credentials without a host
  }
  return valid_host_and_port(authority, special);
}

bool is_slash(char c, bool special) { return c == '/' || (special && c == '\\'); }

// Without two leading slashes there is no host to check. The host is tested without splitting off
// a port, so "host:80" fails on its colon.
bool valid_file_rest(std::string_view rest) {
  if (rest.size() < 2 || !is_slash(rest[0], true) || !is_slash(rest[1], true)) return true;
  const auto host = authority_of(rest.substr(2), true);
  // "file://C:/..." names a drive, not a host.
  if (host.size() == 2 && is_alpha(host[0]) && (host[1] == ':' || host[1] == '|')) return true;
  return host.empty() || valid_special_host(host);
}

bool valid_rest(std::string_view scheme, std::string_view rest) {
  if (scheme == "file") return valid_file_rest(rest);
  if (is_special(scheme)) {
    while (!rest.empty() && is_slash(rest.front(), true)) rest.remove_prefix(1);
    return valid_authority(authority_of(rest, true), true);
  }
  if (!rest.starts_with("//")) return true;  // an opaque or absolute path
  return valid_authority(authority_of(rest.substr(2), false), false);
}

// The dotted decimal form of an IPv4 address.
std::string dotted_ipv4(std::uint64_t address) {
  return std::to_string(address >> 24 & 0xFF) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The host of a special URL as the browser will look it up.
std::optional<std::string> canonical_special_host(std::string_view host) {
  // The brackets stay and only the case changes: "[FE80::1]" gives "[fe80::1]".
  if (host.starts_with('[')) {
    std::string lowered(host);
    std::ranges::transform(lowered, lowered.begin(), lower);
    return lowered;
  }
  auto ascii = domain_to_ascii(percent_decoded(host));
  if (!ascii || ascii->empty()) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    const auto address = ipv4_address(*ascii);
    if (!address) return std::nullopt;
    return dotted_ipv4(*address);
  }
  return ascii;
}

}  // namespace

std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text) {
  std::string url = cleaned(text);
  if (url.empty() || !is_alpha(url.front())) return std::nullopt;
  // The first colon ends the scheme, so "localhost:3000" parses with the scheme "localhost". A
  // colon further on, as in "/a:b", does not help, since the first character must be a letter.
  const auto colon = url.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string scheme = url.substr(0, colon);
  const bool scheme_chars = std::ranges::all_of(scheme, [](char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
  if (!scheme_chars) return std::nullopt;
  std::ranges::transform(scheme, scheme.begin(), lower);
  if (!valid_rest(scheme, std::string_view(url).substr(colon + 1))) return std::nullopt;
  return AbsoluteUrl{std::move(scheme), std::move(url)};
}

bool is_web_url(const AbsoluteUrl& url) { return url.scheme == "http" || url.scheme == "https"; }

std::optional<runtime::UrlEndpoint> web_endpoint(const AbsoluteUrl& url) {
  if (!is_web_url(url)) return std::nullopt;
  // Lower-casing leaves the scheme's length unchanged, so its size still finds the colon in the
  // text, which keeps its original case.
  std::string_view rest = std::string_view(url.text).substr(url.scheme.size() + 1);
  while (!rest.empty() && is_slash(rest.front(), true)) rest.remove_prefix(1);
  std::string_view authority = authority_of(rest, true);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // For a bracketed host the search starts at the closing bracket, so that a colon inside the IPv6
  // address is not taken for the port's.
  const auto colon = authority.find(':', authority.starts_with('[') ? authority.find(']') : 0);
  auto host = canonical_special_host(authority.substr(0, colon));
  if (!host) return std::nullopt;
  std::uint16_t port = url.scheme == "https" ? 443 : 80;
  if (colon != std::string_view::npos && colon + 1 < authority.size()) {
    const auto written = authority.substr(colon + 1);
    // AbsoluteUrl is a plain struct that can be filled without the parser, so the port is checked
    // again. This also keeps std::stoul from throwing and the cast from losing bits.
    if (!valid_port(written)) return std::nullopt;
    port = static_cast<std::uint16_t>(std::stoul(std::string(written)));
  }
  return runtime::UrlEndpoint{std::move(*host), port};
}

// The match is exact after the scheme, so "about:blank#top" is refused.
bool is_agent_destination(const AbsoluteUrl& url) {
  if (is_web_url(url)) return true;
  // The scheme is lower-cased, the text is not: compare only what follows it.
  return url.scheme == "about" && std::string_view(url.text).substr(url.scheme.size()) == ":blank";
}

base::Error bad_url(std::string_view text) {
  return base::Error::invalid_params("bad url: " + std::string(text));
}

}  // namespace tavolen::app::browser
