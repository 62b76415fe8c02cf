#include "app/desktop/dropped_paths.h"

#include <glib.h>

#include <algorithm>
#include <string_view>

namespace tavolen::app::desktop {

namespace {

// GLib's reading of a "file:" URI, or "" when it names nothing on this
// computer. A host other than this one ("file://server/share") is a remote
// file the page could not open.
std::string local_path_of(const char* uri) {
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(uri, &host, nullptr);
  std::string result;
  const bool local_host = host == nullptr || *host == '\0' || std::string_view(host) == "localhost";
  if (path != nullptr && local_host && g_path_is_absolute(path)) result = path;
  g_free(path);
  g_free(host);
  return result;
}

}  // namespace

std::vector<std::string> local_paths_from_uris(const char* const* uris) {
  std::vector<std::string> paths;
  for (const char* const* uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    std::string path = local_path_of(*uri);
    if (!path.empty() && std::ranges::find(paths, path) == paths.end())
      paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace tavolen::app::desktop
