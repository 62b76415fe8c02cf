#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host/desktop_host.h"
#include "app/import/import_result.h"
#include "app/import/oauth_loopback.h"
#include "app/shell/core_commands.h"
#include "base/environment.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// What an import command works with, taken when it starts.
struct ImportContext {
  std::filesystem::path vault_dir;  // the data directory's "vault"
  std::shared_ptr<DesktopHost> desktop;
  std::optional<client::CoreClient> core;  // asked for the space folders
  base::EnvLookup env;                     // the providers' base URLs for tests
  // How long a sign-in waits for the browser to come back.
  std::chrono::milliseconds sign_in_wait = import::kSignInWait;
  // One second of Notion's rate-limit back-off (1 s, 2 s, 4 s); tests
  // shorten it.
  std::chrono::milliseconds notion_backoff_second = std::chrono::seconds(1);
};

// `onboarding_import_paths`: copies into the top level of the vault (made
// when missing) and announces the changes.
runtime::Awaitable<CommandResult> import_paths_command(ImportContext context,
                                                       std::vector<std::string> paths);

// `onboarding_import_paths_to`: copies the paths ("selectedItems") or the
// entries of the first path ("folderContents") into `destination`, which
// must lie inside the vault or a space folder that "spaces/list" reports.
runtime::Awaitable<CommandResult> import_paths_to_command(ImportContext context,
                                                          std::vector<std::string> paths,
                                                          std::string destination,
                                                          std::string layout);

// `onboarding_detect_git_repos`: the given paths that are repository roots,
// in order, duplicates kept.
runtime::Awaitable<CommandResult> detect_git_repos_command(std::vector<std::string> paths);

// `onboarding_read_text_preview`: the beginning of a file as text.
runtime::Awaitable<CommandResult> read_text_preview_command(std::string path,
                                                            std::uint64_t max_bytes);

// `onboarding_notion_list_pages`: the pages the Notion connection may read.
runtime::Awaitable<CommandResult> notion_list_pages_command(ImportContext context,
                                                            std::string access_token);

// The paths an import announces as changed, in order: the vault, then for
// each imported path the path and its ancestors up to (not including) the
// vault, or up to the root for a path outside it. Not de-duplicated.
std::vector<std::string> import_change_paths(const std::filesystem::path& vault_dir,
                                             const std::vector<std::string>& imported);

// Emits one "fs/changed" notification for each of import_change_paths.
void emit_import_changes(DesktopHost& desktop, const std::filesystem::path& vault_dir,
                         const import::ImportResult& result);

// What the page's import commands use: the runtime they answer from, the
// desktop (its picker) and the context of an import, taken when it starts.
struct ImportDeps {
  runtime::Executor executor;
  std::shared_ptr<DesktopHost> desktop;
  std::function<ImportContext()> context;
};

// Binds the local imports: "onboarding_pick_items",
// "onboarding_detect_git_repos", "onboarding_import_paths",
// "onboarding_import_paths_to" and "onboarding_read_text_preview".
void bind_import_commands(CommandTable& commands, const ImportDeps& deps);

}  // namespace tavolen::app
