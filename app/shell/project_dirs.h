#pragma once

#include <filesystem>
#include <vector>

#include "client/core_client.h"

namespace tavolen::app {

// The directories of the user's projects, as the core lists them: the
// projects of every space that "spaces/list" reports ("projects/list" per
// space). A listing that fails is a warning ("asset scope: projects/list
// failed: <client error>") and is skipped; items without a text "path" are
// skipped.
runtime::Awaitable<std::vector<std::filesystem::path>> list_project_dirs(client::CoreClient client);

// The folders of the spaces that "spaces/list" reports (a space imported in
// place may lie outside the vault); none when the listing fails.
runtime::Awaitable<std::vector<std::filesystem::path>> list_space_dirs(client::CoreClient client);

}  // namespace tavolen::app
