#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace tavolen::app::import {

// Shows a sign-in page to the user. With prefer_chrome, `google-chrome`
// from the search path in a new window of 980 by 760 pixels, not waited
// for; otherwise, or when it cannot start, the default browser through GIO.
// Neither gets the model providers' API keys of the environment, and Chrome
// no descriptor but the standard streams.
// Fails with the internal error "failed to open sign-in in the system
// browser: <cause>".
std::expected<void, base::Error> open_system_browser(const std::string& url, bool prefer_chrome);

}  // namespace tavolen::app::import
