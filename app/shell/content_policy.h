#pragma once

#include <optional>
#include <string_view>

namespace tavolen::app {

// The Content-Security-Policy an embedded file is served with: the page's
// policy for its HTML pages, the workers' own policy for the scripts the
// page starts workers from (the build names those, and only those, ".mjs"),
// none for the other files, on which a browser ignores it.
std::optional<std::string_view> content_security_policy_for(std::string_view path);

}  // namespace tavolen::app
