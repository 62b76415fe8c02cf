#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"

namespace tavolen::app::import {

// One URL component: the unreserved characters of RFC 3986 (letters,
// digits, '-', '.', '_', '~') kept, every other byte as "%XX" (upper case).
std::string percent_encode(std::string_view text);

// One query component decoded: '+' as a blank, "%XX" as its byte, anything
// else (a '%' without two hex digits too) as it is; then read as UTF-8 with
// invalid sequences replaced.
std::string percent_decode_component(std::string_view component);

// The pairs of a query string split at '&'; a piece without '=' is ignored,
// the key ends at the first '=', the last of a repeated key wins.
std::map<std::string, std::string> parse_query_pairs(std::string_view query);

// 64 letters and digits drawn from the system's secure random source: the
// anti-forgery state, and the PKCE code verifier.
std::string random_oauth_value();

// The S256 challenge of a PKCE verifier: its SHA-256 digest in unpadded
// URL-safe Base64 (43 characters).
std::string code_challenge(std::string_view verifier);

// A one-shot listener on 127.0.0.1 with a port the system picks, for the
// browser's redirect after a sign-in.
class LoopbackListener {
 public:
  // Fails with the system's I/O error.
  static std::expected<LoopbackListener, base::Error> bind();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>", no path, no trailing slash.
  std::string redirect_uri() const;
  int fd() const { return fd_.get(); }

 private:
  LoopbackListener(base::FileDescriptor fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}

  base::FileDescriptor fd_;
  std::uint16_t port_ = 0;
};

// Which provider a sign-in is for: the wording of its messages and of the
// page the browser shows afterwards.
struct OAuthProvider {
  std::string_view name;   // "Google OAuth"
  std::string_view label;  // "Google Drive", on the browser's page
  bool reads_picked_files = false;
};

inline constexpr OAuthProvider kGoogleOAuth{"Google OAuth", "Google Drive", true};
inline constexpr OAuthProvider kNotionOAuth{"Notion OAuth", "Notion", false};

// What the redirect brought: the authorization code and, for Google, the ids
// of the files picked in the consent screen.
struct OAuthRedirect {
  std::string code;
  std::vector<std::string> picked_file_ids;
};

// What the browser's request says (its first read, as UTF-8), checked in
// order: the state of the request line's query (a foreign one is denied),
// the provider's error (internal), the code and, when required, the picked
// files (invalid params when missing, as for a request line without a
// target).
std::expected<OAuthRedirect, base::Error> read_redirect_request(std::string_view request,
                                                                const OAuthProvider& provider,
                                                                std::string_view expected_state,
                                                                bool picked_files_required);

// How long a sign-in waits for the browser to come back by default.
inline constexpr std::chrono::milliseconds kSignInWait = std::chrono::minutes(5);

// Serves exactly one redirect on the listener, which it closes before
// answering whatever the outcome: checks the state first (denied when it
// differs), then the provider's error (internal), the code and (when
// required) the picked files (invalid params when missing, like a request
// that cannot be read), and answers the browser with a short page. Waits at
// most `wait` in all, then fails with the I/O error "timed out waiting for
// <provider> redirect"; a failing socket is an I/O error too.
std::expected<OAuthRedirect, base::Error> wait_for_redirect(LoopbackListener listener,
                                                            const OAuthProvider& provider,
                                                            std::string_view expected_state,
                                                            bool picked_files_required,
                                                            std::chrono::milliseconds wait);

// The answer page: a 200 with a plain sentence for the provider's label.
std::string oauth_result_page(std::string_view label, bool success);

// Writes the page to the browser; a failing write ends it silently.
void write_oauth_result_page(int connection, std::string_view label, bool success);

}  // namespace tavolen::app::import
