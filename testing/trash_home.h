#pragma once

#include <filesystem>
#include <optional>

namespace tavolen::testing {

// A data home of the test process's own for the freedesktop.org Trash: the
// first call makes a scratch directory, points XDG_DATA_HOME at it and keeps
// GIO on the local file system; later calls return the same directory. GIO
// reads XDG_DATA_HOME once, so a test that trashes anything calls this before
// its first trash operation. The directory is removed when the process ends.
const std::filesystem::path& trash_home();

// Where the Trash of `trash_home()` keeps what was trashed from `original`
// (an absolute path, compared in canonical form as it was when trashed), or
// none when nothing from there is in that Trash. With several, the newest.
std::optional<std::filesystem::path> trashed_from(const std::filesystem::path& original);

}  // namespace tavolen::testing
