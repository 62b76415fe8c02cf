#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/safety/permission_profile.h"

namespace tavolen::core::tools {

// The hosts and the posture in force for one egress call; a network tool
// asks it before following every redirect.
struct EgressGate {
  std::set<std::string, std::less<>> approved_hosts;  // lower-case host names
  safety::EgressPosture posture = safety::EgressPosture::FirstTouch;

  // Whether a redirect to `next_host` may be followed: always within the same
  // host, otherwise when the posture is open, or first_touch with the host
  // approved before.
  bool allows_redirect_to(std::string_view next_host,
                          std::optional<std::string_view> previous_host) const;
};

// The host of an absolute URL as the parsed URL writes it (punycode for a
// non-ASCII name, "[...]" around an IPv6 address), in ASCII lower case; none
// when the text does not parse as an absolute URL or has no host.
std::optional<std::string> url_host(std::string_view url);

}  // namespace tavolen::core::tools
