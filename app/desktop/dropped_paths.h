#pragma once

#include <string>
#include <vector>

namespace tavolen::app::desktop {

// The local files named by the URIs of a dragged "text/uri-list" (a
// null-terminated array, as GTK hands it over), as absolute paths in their
// order, each once. URIs that name no file of this computer (another scheme,
// another host, a malformed escape) are left out: the page asks only for
// paths it can open here.
std::vector<std::string> local_paths_from_uris(const char* const* uris);

}  // namespace tavolen::app::desktop
