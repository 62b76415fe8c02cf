#include "core/tools/egress_gate.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <array>
#include <cstdio>
#include <memory>

#include "core/http/curl_library.h"

namespace tavolen::core::tools {

bool EgressGate::allows_redirect_to(std::string_view next_host,
                                    std::optional<std::string_view> previous_host) const {
  if (previous_host && *previous_host == next_host) return true;
  switch (posture) {
    case safety::EgressPosture::Open:
      return true;
    case safety::EgressPosture::FirstTouch:
      return approved_hosts.contains(next_host);
    case safety::EgressPosture::Gated:
      return false;
  }
  return false;
}

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { http::curl::url_cleanup(url); }
};
struct TextFree {
  void operator()(char* text) const { http::curl::free(text); }
};

struct IdnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A host name with characters beyond ASCII in its ASCII (punycode) form, by
// the non-transitional UTS #46 rules that URL parsers apply; none when the
// name is not a valid international domain name.
std::optional<std::string> ascii_host_name(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, IdnaClose> idna(uidna_openUTS46(
      UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status));
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(name.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length =
      uidna_nameToASCII_UTF8(idna.get(), name.data(), static_cast<int32_t>(name.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status) || info.errors != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// An IPv6 address in brackets as URLs write it: eight lower-case hex pieces
// without leading zeros, the first longest run of two or more zero pieces
// written "::", never a dotted IPv4 tail. Other hosts stay as they are.
std::string canonical_ipv6_host(const std::string& host) {
  if (!host.starts_with('[') || !host.ends_with(']')) return host;
  const std::string inner = host.substr(1, host.size() - 2);
  std::array<unsigned char, 16> bytes;
  if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return host;
  std::array<unsigned, 8> pieces;
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char piece[8];
    std::snprintf(piece, sizeof piece, "%x", pieces[i]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

}  // namespace

std::optional<std::string> url_host(std::string_view url) {
  const std::string text(url);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlFree> parsed(http::curl::url());
  if (!parsed) return std::nullopt;
  // Any scheme parses; a text without one is not an absolute URL.
  if (http::curl::url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  char* raw_host = nullptr;
  if (http::curl::url_get(parsed.get(), CURLUPART_HOST, &raw_host, 0) != CURLUE_OK)
    return std::nullopt;
  std::unique_ptr<char, TextFree> host(raw_host);
  std::string lowered(host.get());
  if (lowered.empty()) return std::nullopt;
  // (The URL parser's own conversion depends on the process's locale.)
  if (!is_ascii(lowered)) {
    auto ascii = ascii_host_name(lowered);
    if (!ascii) return std::nullopt;
    lowered = std::move(*ascii);
  }
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return canonical_ipv6_host(lowered);
}

}  // namespace tavolen::core::tools
