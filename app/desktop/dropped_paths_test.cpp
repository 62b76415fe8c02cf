/*
 * Runs a table of URI lists through the conversion to local paths and compares the results, then
 * checks the empty inputs separately.
 */
#include "app/desktop/dropped_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::app::desktop {
namespace {

struct UriListCase {
  const char* name;
  std::vector<const char*> uris;
  std::vector<std::string> paths;
};

// Takes the list by value to append the null terminator; without it the loop in
// local_paths_from_uris would read past the array's end.
std::vector<std::string> paths_of(std::vector<const char*> uris) {
  uris.push_back(nullptr);
  return local_paths_from_uris(uris.data());
}

TEST(DroppedPaths, LocalFileUrisBecomePathsAndEverythingElseIsLeftOut) {
  const std::vector<UriListCase> cases = {
      {"plain files in order",
       {"file:///home/a/notes.md", "file:///tmp/b"},
       {"/home/a/notes.md", "/tmp/b"}},
      {"escapes decoded", {"file:///home/a/My%20Notes%20%C3%A9.md"}, {"/home/a/My Notes é.md"}},
      {"localhost is this computer", {"file://localhost/etc/hosts"}, {"/etc/hosts"}},
      {"a remote host is not", {"file://server/share/x.txt"}, {}},
      {"other schemes", {"http://127.0.0.1/x.png", "trash:///x", "data:text/plain,x"}, {}},
      {"a relative or empty reference", {"notes.md", "", "file:"}, {}},
      {"an escaped NUL or slash is refused", {"file:///tmp/a%00b", "file:///tmp/a%2Fb"}, {}},
      {"each path once", {"file:///tmp/a", "file:///tmp/%61", "file:///tmp/a"}, {"/tmp/a"}},
      {"good ones kept beside bad ones", {"http://x/", "file:///tmp/kept"}, {"/tmp/kept"}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_of(c.uris), c.paths) << c.name;
}

// Two different empties: a null array pointer, and an array whose first entry is already the
// terminator.
TEST(DroppedPaths, NoListGivesNoPaths) {
  EXPECT_TRUE(local_paths_from_uris(nullptr).empty());
  EXPECT_TRUE(paths_of({}).empty());
}

}  // namespace
}  // namespace tavolen::app::desktop
