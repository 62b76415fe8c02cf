/*
 * Connects the page's onboarding commands to the Google and Notion imports. A bound handler
 * decodes its arguments, builds the provider's records and starts a coroutine through
 * answer_async; the coroutine awaits the import and answers with its result as JSON, or with the
 * error's text. Sign-in and progress reach the desktop through callbacks built from the
 * ImportContext. The two file imports also announce the changed paths, but only after the import
 * has succeeded.
 */
#include "app/shell/provider_import_commands.h"

#include <memory>
#include <utility>

namespace tavolen::app {

namespace {

import::SignInSetup sign_in_setup(const ImportContext& context){
    // The callback keeps its own reference to the desktop, so it does not depend on the context it
    // was built from.
    std::shared_ptr<DesktopHost> desktop = context.desktop;
return import::SignInSetup{[desktop](const std::string& url, bool prefer_chrome) {
                             return desktop->open_sign_in_page(url, prefer_chrome);
                           },
                           context.sign_in_wait};
}  // namespace

import::ImportProgress progress_events(const ImportContext& context, const char* event){
    std::shared_ptr<DesktopHost> desktop = context.desktop;
// `event` is captured as a pointer, not as a copy of the text, so it must outlive the import. The
// callers here pass constants that live as long as the program.
return [desktop, event](const import::ImportProgressItem& item) {
  desktop->emit(event, nlohmann::json(item));
};
}  // namespace tavolen::app

// The page is told the import's own text, whatever its kind.
CommandResult rejected(const base::Error& error) {
  return std::unexpected(base::Error::internal(error.own_text()));
}

}  // namespace

runtime::Awaitable<CommandResult> google_pick_files_command(ImportContext context,
                                                            import::GoogleAuthParams client) {
  // The API settings are read from the context's environment on each call, which lets a test point
  // the sign-in at a server of its own.
  auto picking = import::google_pick_files(import::GoogleApi::from_env(context.env),
                                           sign_in_setup(context), std::move(client));
  auto picked = co_await std::move(picking);
  // A failed sign-in ends the command here, so the page gets either the error text or the complete
  // answer, never a mix.
  if (!picked) co_return rejected(picked.error());
  co_return nlohmann::json(*picked);
}

runtime::Awaitable<CommandResult> import_google_files_command(
    ImportContext context, std::string access_token,
    std::vector<import::GoogleDriveSelection> files) {
  // vault_dir is passed without a move because the announcement below still needs it.
  auto importing = import::import_google_files(
      import::GoogleApi::from_env(context.env), std::move(access_token), std::move(files),
      context.vault_dir, progress_events(context, kGoogleImportProgressEvent));
  auto imported = co_await std::move(importing);
  // A failure returns before the announcement. Files that were written before the failing one stay
  // in the vault but are not announced by this command.
  if (!imported) co_return rejected(imported.error());
  emit_import_changes(*context.desktop, context.vault_dir, *imported);
  co_return nlohmann::json(*imported);
}

runtime::Awaitable<CommandResult> notion_auth_command(ImportContext context,
                                                      import::NotionAuthParams client) {
  auto signing_in = import::notion_sign_in(import::NotionApi::from_env(context.env),
                                           sign_in_setup(context), std::move(client));
  auto connected = co_await std::move(signing_in);
  if (!connected) co_return rejected(connected.error());
  co_return nlohmann::json(*connected);
}

runtime::Awaitable<CommandResult> import_notion_pages_command(
    ImportContext context, std::string access_token,
    std::vector<import::NotionPageSelection> pages) {
  auto api = import::NotionApi::from_env(context.env);
  // Set before the API object is moved into the import. The context carries this value so that a
  // test can shorten the waits after a rate limit.
  api.backoff_second = context.notion_backoff_second;
  // The pages go into the "notion" folder, while the announcement below still starts from the
  // vault itself.
  auto importing = import::import_notion_pages(
      std::move(api), std::move(access_token), std::move(pages), context.vault_dir / "notion",
      progress_events(context, kNotionImportProgressEvent));
  auto imported = co_await std::move(importing);
  if (!imported) co_return rejected(imported.error());
  // Runs for an empty import too, which then announces the vault alone.
  emit_import_changes(*context.desktop, context.vault_dir, *imported);
  co_return nlohmann::json(*imported);
}

namespace {

// The records the import commands take, their members in declaration order.
const RecordShape kGoogleAuthParams{"GoogleAuthParams", {"clientId", "clientSecret"}};
// The order of the member names matters: handlers read the decoded strings by position, so [0] is
// the client id and [1] the secret. Reordering the names here without changing the handlers would
// swap the two silently, as both are strings.
const RecordShape kNotionAuthParams{"NotionAuthParams", {"clientId", "clientSecret"}};
// Read by position as file[0] id, file[1] name and file[2] mimeType, the order in which the
// selection is filled.
const RecordShape kGoogleDriveSelection{"GoogleDriveSelection", {"id", "name", "mimeType"}};
const RecordShape kNotionPageSelection{"NotionPageSelection", {"id", "title"}};

// The handlers capture `deps` by value because they run long after this function has returned.
void bind_google_commands(CommandTable& commands, const ImportDeps& deps) {
  commands.bind({"onboarding_google_pick_files", CommandKind::Async, {"params"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto client = args.string_record("params", kGoogleAuthParams);
                  // Nothing is started when the record does not decode, and the dereferences of
                  // `client` below rely on this check.
                  if (!decoded(client, resolver)) return;
                  answer_async(
                      deps.executor, resolver,
                      google_pick_files_command(
                          deps.context(), {std::move((*client)[0]), std::move((*client)[1])}));
                });
  commands.bind(
      {"onboarding_import_google_files", CommandKind::Async, {"accessToken", "files"}},
      [deps](const CommandArgs& args, const Resolver& resolver) {
        auto token = args.text("accessToken");
        auto files = args.string_records("files", kGoogleDriveSelection);
        // The `||` stops at the first argument that fails, so with both wrong only the token's
        // failure is passed to the resolver.
        if (!decoded(token, resolver) || !decoded(files, resolver)) return;
        std::vector<import::GoogleDriveSelection> selections;
        for (auto& file : *files) {
          selections.push_back({std::move(file[0]), std::move(file[1]), std::move(file[2])});
        }
        // deps.context() is called when the command runs and not when it is bound, so each call
        // works with a context made for it.
        answer_async(
            deps.executor, resolver,
            import_google_files_command(deps.context(), std::move(*token), std::move(selections)));
      });
}

void bind_notion_commands(CommandTable& commands, const ImportDeps& deps) {
  commands.bind({"onboarding_notion_auth", CommandKind::Async, {"params"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  // The shape has the same two members as Google's, but its own record name.
                  auto client = args.string_record("params", kNotionAuthParams);
                  if (!decoded(client, resolver)) return;
                  answer_async(deps.executor, resolver,
                               notion_auth_command(deps.context(), {std::move((*client)[0]),
                                                                    std::move((*client)[1])}));
                });
  commands.bind({"onboarding_notion_list_pages", CommandKind::Async, {"accessToken"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto token = args.text("accessToken");
                  if (!decoded(token, resolver)) return;
                  answer_async(deps.executor, resolver,
                               notion_list_pages_command(deps.context(), std::move(*token)));
                });
  commands.bind({"onboarding_import_notion_pages", CommandKind::Async, {"accessToken", "pages"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto token = args.text("accessToken");
                  auto pages = args.string_records("pages", kNotionPageSelection);
                  // Both values must have decoded before they are dereferenced below. An empty
                  // `pages` array passes and leads to an import without pages.
                  if (!decoded(token, resolver) || !decoded(pages, resolver)) return;
                  std::vector<import::NotionPageSelection> selections;
                  for (auto& page : *pages) {
                    selections.push_back({std::move(page[0]), std::move(page[1])});
                  }
                  answer_async(deps.executor, resolver,
                               import_notion_pages_command(deps.context(), std::move(*token),
                                                           std::move(selections)));
                });
}

}  // namespace

// Registers the handlers of both providers; `deps` only has to be valid during this call, since
// the handlers hold copies.
void bind_provider_import_commands(CommandTable& commands, const ImportDeps& deps) {
  bind_google_commands(commands, deps);
  bind_notion_commands(commands, deps);
}

}  // namespace tavolen::app
