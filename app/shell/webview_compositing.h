#pragma once

#include <string_view>

#include "base/environment.h"

namespace tavolen::app {

// The variable that turns WebKit's compositing back on for the main window.
inline constexpr std::string_view kWebkitCompositingVariable = "TAVOLEN_WEBKIT_COMPOSITING";

// Whether the main window's web view paints through WebKit's compositor.
// It does not by default: painted in software, the page's web process idles
// some 150 MiB lighter and first paints in about half the time. On a machine
// with a real GPU a user may want the compositor back (scrolling a very long
// document can cost more in software): the variable set to anything but
// empty or "0" does so, without a rebuild.
bool webkit_compositing_wanted(const base::EnvLookup& env);

}  // namespace tavolen::app
