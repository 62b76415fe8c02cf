/*
 * Implements the onboarding commands that import files, find git repositories and preview text,
 * and the listing of Notion pages. A handler bound in bind_import_commands decodes its arguments
 * and hands a coroutine to answer_async, which gets the resolver for the answer. File walks,
 * copies and reads run on the blocking pool. After a successful import the changed paths are sent
 * to the desktop as "fs/changed" notifications, before the result is turned into the answer. That
 * order matters because answer_of takes the result over.
 */
#include "app/shell/import_commands.h"

#include <utility>

#include "app/import/import_destination.h"
#include "app/import/local_import.h"
#include "app/import/notion_client.h"
#include "app/import/text_preview.h"
#include "app/shell/path_text.h"
#include "app/shell/project_dirs.h"
#include "base/utf8.h"
#include "runtime/blocking_pool.h"

namespace tavolen::app {

namespace fs = std::filesystem;

namespace {

using import::ImportResult;

// Takes the result by value and consumes it, so callers use the result for notifications first.
CommandResult answer_of(std::expected<ImportResult, base::Error> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return nlohmann::json(*result);
}

// The walk and the copies block: they run on the blocking pool.
runtime::Awaitable<std::expected<ImportResult, base::Error>> import_on_pool(
    std::vector<std::string> paths, fs::path destination) {
  // The lambda owns both values, since it runs on a pool thread and must not depend on the
  // caller's variables.
  auto work = [paths = std::move(paths), destination = std::move(destination)] {
    return import::import_paths_to(paths, destination);
  };
  co_return co_await runtime::default_blocking_pool().run(std::move(work));
}

std::expected<void, base::Error> create_vault_dir(const fs::path& vault_dir) {
  std::error_code error;
  fs::create_directories(vault_dir, error);
  // Only the error code is tested. An existing directory makes create_directories return false
  // without an error, and that counts as success here.
  if (error) return std::unexpected(base::Error::io(error));
  return {};
}

}  // namespace

runtime::Awaitable<CommandResult> import_paths_command(ImportContext context,
                                                       std::vector<std::string> paths) {
  if (auto made = create_vault_dir(context.vault_dir); !made) {
    co_return std::unexpected(std::move(made).error());
  }
  // The vault path is copied and not moved, because the notifications below need it again.
  auto imported = co_await import_on_pool(std::move(paths), context.vault_dir);
  // A failed import announces nothing; its error goes straight into the answer.
  if (imported) emit_import_changes(*context.desktop, context.vault_dir, *imported);
  co_return answer_of(std::move(imported));
}

// Works in a fixed order: settle the list of sources, gather the allowed roots, prepare the
// destination, then copy. A failure in listing the folder or preparing the destination returns
// before anything is copied.
runtime::Awaitable<CommandResult> import_paths_to_command(ImportContext context,
                                                          std::vector<std::string> paths,
                                                          std::string destination,
                                                          std::string layout) {
  // Replaces the chosen folder by its entries. Just the first path is read, and further ones are
  // dropped. With "selectedItems" the list stays as it came.
  if (layout == "folderContents") {
    if (paths.empty())
      co_return std::unexpected(base::Error::internal("Choose a folder to import"));
    auto list = [folder = fs::path(paths.front())] { return import::folder_entries(folder); };
    auto entries = co_await runtime::default_blocking_pool().run(std::move(list));
    if (!entries) co_return std::unexpected(std::move(entries).error());
    paths = std::move(*entries);
  }
  // The roots handed to the destination check: the vault, plus the space directories when there is
  // a core to ask. Without a core the vault stands alone.
  std::vector<fs::path> allowed{context.vault_dir};
  if (context.core) {
    auto spaces = co_await list_space_dirs(*context.core);
    allowed.insert(allowed.end(), spaces.begin(), spaces.end());
  }
  // The return type is spelled out because the two returns differ in type, an unexpected error and
  // an expected path, and could not be deduced. The vault path is copied since it is used again
  // after the import.
  auto prepare = [destination = fs::path(destination), vault_dir = context.vault_dir,
                  allowed = std::move(allowed)]() -> std::expected<fs::path, base::Error> {
    // The vault itself is made first, so a destination in it is recognised.
    if (auto made = create_vault_dir(vault_dir); !made) return std::unexpected(made.error());
    return import::prepare_import_destination(destination, allowed);
  };
  auto prepared = co_await runtime::default_blocking_pool().run(std::move(prepare));
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  // Copies into the path that the preparation returned, not into the text the page sent.
  auto imported = co_await import_on_pool(std::move(paths), std::move(*prepared));
  if (imported) emit_import_changes(*context.desktop, context.vault_dir, *imported);
  co_return answer_of(std::move(imported));
}

runtime::Awaitable<CommandResult> detect_git_repos_command(std::vector<std::string> paths) {
  auto detect = [paths = std::move(paths)] {
    // Starts as an array, so a selection without repositories answers [] and not null.
    nlohmann::json roots = nlohmann::json::array();
    for (const auto& path : paths) {
      // Paths are bytes and may not be valid UTF-8, which nlohmann::json refuses to serialise. The
      // lossy form keeps one odd name from spoiling the whole answer.
      if (import::is_git_repo_root(path)) roots.push_back(base::to_lossy_utf8(path));
    }
    return roots;
  };
  co_return co_await runtime::default_blocking_pool().run(std::move(detect));
}

runtime::Awaitable<CommandResult> read_text_preview_command(std::string path,
                                                            std::uint64_t max_bytes) {
  // The byte limit is passed on as the page gave it; nothing here caps it.
  auto read = [path = fs::path(std::move(path)), max_bytes] {
    return import::read_text_preview(path, max_bytes);
  };
  auto text = co_await runtime::default_blocking_pool().run(std::move(read));
  if (!text) co_return std::unexpected(std::move(text).error());
  co_return nlohmann::json(std::move(*text));
}

runtime::Awaitable<CommandResult> notion_list_pages_command(ImportContext context,
                                                            std::string access_token) {
  auto searching =
      import::notion_search(import::NotionApi::from_env(context.env), std::move(access_token));
  // Awaited directly and not sent to the blocking pool, unlike the file work above.
  auto pages = co_await std::move(searching);
  // Keeps the error's own text but passes it on as an internal error, whatever kind it had.
  if (!pages) co_return std::unexpected(base::Error::internal(pages.error().own_text()));
  co_return nlohmann::json(*pages);
}

// Lists the vault, then for each imported path the path itself and its parent folders up to the
// vault. For vault "/v" and "/v/a/b.md" that gives "/v", "/v/a/b.md", "/v/a". A path outside the
// vault climbs to the root, which is included. Repeats are kept: two files in one folder name that
// folder twice.
std::vector<std::string> import_change_paths(const fs::path& vault_dir,
                                             const std::vector<std::string>& imported) {
  std::vector<std::string> changed{path_text(vault_dir)};
  for (const auto& path : imported) {
    changed.push_back(path);
    fs::path current(path);
    for (;;) {
      const fs::path parent = current.parent_path();
      // The parent of "/" is "/" itself, and a relative path ends in an empty parent. Without both
      // tests the loop would not end for paths outside the vault.
      if (parent.empty() || parent == current) break;  // past the root
      if (same_path_text(parent.native(), vault_dir.native())) break;
      changed.push_back(path_text(parent));
      current = parent;
    }
  }
  return changed;
}

void emit_import_changes(DesktopHost& desktop, const fs::path& vault_dir,
                         const ImportResult& result) {
  std::vector<std::string> imported;
  imported.reserve(result.imported_items.size());
  for (const auto& item : result.imported_items) imported.push_back(item.path);
  // Sends one event per path. An import without items still announces the vault, as the list
  // starts with it.
  for (auto& path : import_change_paths(vault_dir, imported)) {
    desktop.emit(kNotificationEvent,
                 {{"method", "fs/changed"}, {"params", {{"path", std::move(path)}}}});
  }
}

// The handlers capture `deps` by value because they run long after this call has returned.
void bind_import_commands(CommandTable& commands, const ImportDeps& deps) {
  commands.bind(
      {"onboarding_pick_items", CommandKind::Async, {}},
      [deps](const CommandArgs&, const Resolver& resolver) {
        // The picker answers later through this callback, so it holds its own copy of the
        // resolver.
        deps.desktop->pick_items([resolver](std::optional<std::vector<std::string>> paths) {
          if (paths && !paths->empty()) {
            resolver.resolve(nlohmann::json(std::move(*paths)));
          } else {
            // A cancelled picker and an empty selection look the same to the page: both answer
            // null.
            resolver.resolve(nullptr);
          }
        });
      });
  commands.bind({"onboarding_detect_git_repos", CommandKind::Async, {"paths"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto paths = args.texts("paths");
                  if (!decoded(paths, resolver)) return;
                  answer_async(deps.executor, resolver,
                               detect_git_repos_command(std::move(*paths)));
                });
  commands.bind({"onboarding_import_paths", CommandKind::Async, {"paths"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto paths = args.texts("paths");
                  if (!decoded(paths, resolver)) return;
                  answer_async(deps.executor, resolver,
                               import_paths_command(deps.context(), std::move(*paths)));
                });
  commands.bind(
      {"onboarding_import_paths_to", CommandKind::Async, {"paths", "destination", "layout"}},
      [deps](const CommandArgs& args, const Resolver& resolver) {
        auto paths = args.texts("paths");
        auto destination = args.text("destination");
        // Admits these two words only, so import_paths_to_command can treat whatever is not
        // "folderContents" as "selectedItems".
        auto layout = args.variant("layout", {"selectedItems", "folderContents"});
        // The checks stop at the first argument that fails, so the resolver is not passed on for a
        // second failure, and no import starts. The values may be dereferenced only after this
        // point.
        if (!decoded(paths, resolver) || !decoded(destination, resolver) ||
            !decoded(layout, resolver)) {
          return;
        }
        answer_async(deps.executor, resolver,
                     import_paths_to_command(deps.context(), std::move(*paths),
                                             std::move(*destination), std::move(*layout)));
      });
  commands.bind({"onboarding_read_text_preview", CommandKind::Async, {"path", "maxBytes"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto path = args.text("path");
                  auto max_bytes = args.u64("maxBytes");
                  // Both values are checked before either is dereferenced below.
                  if (!decoded(path, resolver) || !decoded(max_bytes, resolver)) return;
                  answer_async(deps.executor, resolver,
                               read_text_preview_command(std::move(*path), *max_bytes));
                });
}

}  // namespace tavolen::app
