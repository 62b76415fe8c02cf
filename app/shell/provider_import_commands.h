#pragma once

#include <string>
#include <vector>

#include "app/host/shell_events.h"
#include "app/import/google_import.h"
#include "app/import/google_pick.h"
#include "app/import/notion_import.h"
#include "app/import/notion_sign_in.h"
#include "app/shell/import_commands.h"

namespace tavolen::app {

// The page's events for one finished item of each provider's import.
inline constexpr const char* kGoogleImportProgressEvent = shell_events::kGoogleImportProgress;
inline constexpr const char* kNotionImportProgressEvent = shell_events::kNotionImportProgress;

// `onboarding_google_pick_files`: Google's sign-in with its picker; answers
// the token and the picked items.
runtime::Awaitable<CommandResult> google_pick_files_command(ImportContext context,
                                                            import::GoogleAuthParams client);

// `onboarding_import_google_files`: the picked Drive items into the top of
// the vault, one progress event each, then the change announcements.
runtime::Awaitable<CommandResult> import_google_files_command(
    ImportContext context, std::string access_token,
    std::vector<import::GoogleDriveSelection> files);

// `onboarding_notion_auth`: connects a Notion workspace through the
// default browser; answers its token, name and icon.
runtime::Awaitable<CommandResult> notion_auth_command(ImportContext context,
                                                      import::NotionAuthParams client);

// `onboarding_import_notion_pages`: the picked pages into the vault's
// "notion" folder, one progress event each, then the change announcements.
runtime::Awaitable<CommandResult> import_notion_pages_command(
    ImportContext context, std::string access_token,
    std::vector<import::NotionPageSelection> pages);

// Binds the imports from Google Drive and Notion:
// "onboarding_google_pick_files", "onboarding_import_google_files",
// "onboarding_notion_auth", "onboarding_notion_list_pages" and
// "onboarding_import_notion_pages".
void bind_provider_import_commands(CommandTable& commands, const ImportDeps& deps);

}  // namespace tavolen::app
