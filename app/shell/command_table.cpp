/*
 * Connects the names of interface commands to the functions that run them. dispatch_command finds
 * the name in kTable, wraps the JSON arguments in a CommandArgs and calls the handler, which
 * decodes what it needs before it starts any work. The answer goes through the Resolver: directly
 * from the handler, from a dialog's callback, or from a task on the state's executor. Tasks get
 * their own copies or handles, because the arguments last only as long as the dispatch. kInfos
 * repeats the public half of kTable index by index, and the lookups for callers outside rely on
 * that match.
 */
#include "app/shell/command_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <utility>

#include "app/browser/browser_commands.h"
#include "app/shell/command_args.h"
#include "app/shell/core_commands.h"
#include "app/shell/dropped_image.h"
#include "app/shell/import_commands.h"
#include "app/shell/new_window.h"
#include "app/shell/provider_import_commands.h"
#include "core/error.h"
#include "runtime/blocking_pool.h"
#include "runtime/task.h"

namespace tavolen::app {

namespace {

using Handler = void (*)(ShellState&, const CommandArgs&, const Resolver&);

// Joins what callers may see of a command with the function that runs it; only the info half
// leaves this file, through kInfos.
struct Entry {
  CommandInfo info;
  Handler handler;
};

// ---- running ------------------------------------------------------------

runtime::Awaitable<void> answer_when_done(runtime::Awaitable<CommandResult> work,
                                          Resolver resolver) {
  // The coroutine takes the work and the resolver by value, so both live in its frame until the
  // answer is given, long after the handler that started it has returned.
  auto result = co_await std::move(work);
  if (result) {
    resolver.resolve(std::move(*result));
  } else {
    // A failure is handed over as the whole error object, while the terminal and browser answers
    // below pass on only its own_text().
    resolver.reject(result.error());
  }
}

// Starts the work and returns without waiting. The task is detached, so the resolver copy inside
// answer_when_done is the one way its outcome gets back to the page.
void run_async(ShellState& state, const Resolver& resolver,
               runtime::Awaitable<CommandResult> work) {
  runtime::spawn(state.executor(), answer_when_done(std::move(work), resolver)).detach();
}

// Rejects with the decoding error when there is one; true when the value
// was decoded.
template <class T>
bool decoded(const std::expected<T, base::Error>& value, const Resolver& resolver) {
  // The rejection is sent here, so a handler that gets false must return without answering again.
  if (!value) resolver.reject(value.error());
  return value.has_value();
}

// An empty return means the command has already been rejected; the caller then has only to stop.
// The command's name is passed in just for the text of that rejection.
std::optional<client::CoreClient> client_or_reject(ShellState& state, std::string_view command,
                                                   const Resolver& resolver) {
  auto client = state.core_client();
  if (!client) {
    resolver.reject(fmt::format(
        "state `state` of command `{}` is not registered: the core client is not ready", command));
  }
  return client;
}

// ---- core client commands ----------------------------------------------

void app_initialize_command(ShellState& state, const CommandArgs&, const Resolver& resolver) {
  auto client = client_or_reject(state, "app_initialize", resolver);
  // Without a client there is nothing more to do, as client_or_reject has answered already.
  if (client) run_async(state, resolver, app_initialize(std::move(*client)));
}

void client_send_request_command(ShellState& state, const CommandArgs& args,
                                 const Resolver& resolver) {
  // The method is decoded before the client is asked for, so a bad argument is reported as such
  // even while the core client is not ready.
  auto method = args.text("method");
  if (!decoded(method, resolver)) return;
  auto client = client_or_reject(state, "client_send_request", resolver);
  if (!client) return;
  // "params" has no decoded() check: what any() returns goes straight into the request, and only
  // "method" can cause a rejection for its form.
  run_async(state, resolver,
            client_send_request(std::move(*client), std::move(*method), args.any("params")));
}

void client_subscribe_notifications_command(ShellState&, const CommandArgs&,
                                            const Resolver& resolver) {
  // The pump runs from start-up; there is nothing to start here.
  resolver.resolve(kNotificationEvent);
}

// Answers null at once and looks at neither the state nor the arguments.
void dev_worktree_info_command(ShellState&, const CommandArgs&, const Resolver& resolver) {
  resolver.resolve(nullptr);
}

// ---- vault -------------------------------------------------------------

void vault_config_get_command(ShellState& state, const CommandArgs&, const Resolver& resolver) {
  // The view is turned into json here, on the dispatching thread, so the answer is a snapshot of
  // the configuration at this moment.
  resolver.resolve(nlohmann::json(state.vault().config_view()));
}

void vault_config_set_command(ShellState& state, const CommandArgs& args,
                              const Resolver& resolver) {
  auto path = args.text("path");
  if (!decoded(path, resolver)) return;
  // The choice is made inside the dispatch, so by the time the page sees null the call to
  // choose_vault has succeeded.
  auto chosen = state.vault().choose_vault(*path);
  if (chosen) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(chosen.error());
  }
}

void vault_pick_folder_command(ShellState& state, const CommandArgs&, const Resolver& resolver) {
  // The callback holds its own copy of the resolver, so it can still answer when it is called
  // after this handler has returned. No folder is not a failure: the page gets null instead of a
  // rejection.
  state.desktop().pick_folder(
      "Choose a vault folder", [resolver](std::optional<std::string> folder) {
        resolver.resolve(folder ? nlohmann::json(std::move(*folder)) : nlohmann::json(nullptr));
      });
}

void vault_restart_command(ShellState& state, const CommandArgs&, const Resolver&) {
  // No answer: the process ends and the page with it.
  state.desktop().restart();
}

void vault_open_in_new_window_command(ShellState&, const CommandArgs& args,
                                      const Resolver& resolver) {
  auto vault = args.text("vault");
  if (!decoded(vault, resolver)) return;
  // Only the error's message reaches the page; the error is first converted to a core::IoError to
  // obtain that text.
  auto opened = open_in_new_window(*vault);
  if (opened) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(core::IoError::from(opened.error()).message);
  }
}

// ---- terminals -----------------------------------------------------------

// A terminal's failure reaches the page as the system's own words.
void answer_done(const std::expected<void, base::Error>& done, const Resolver& resolver) {
  // Shared by open, input and resize, which have no value to return: success is null, and the text
  // of a failure goes out without the rest of the error object.
  if (done) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(done.error().own_text());
  }
}

void terminal_open_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto id = args.u64("id");
  auto cwd = args.optional_text("cwd");
  auto cols = args.u16("cols");
  auto rows = args.u16("rows");
  // The || chain stops at the first argument that fails, so an invocation is rejected once. If
  // both cols and rows are bad, the page hears about cols and the check of rows is not reached.
  // The values may be dereferenced only below this point.
  if (!decoded(id, resolver) || !decoded(cwd, resolver) || !decoded(cols, resolver) ||
      !decoded(rows, resolver)) {
    return;
  }
  // The terminals get a desktop handle here, while write and resize manage with the id and their
  // data alone.
  answer_done(state.terminals().open(state.desktop_handle(), *id, *cwd, *cols, *rows), resolver);
}

void terminal_input_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto id = args.u64("id");
  auto data = args.text("data");
  // Both arguments are decoded before either is used, so a bad "data" leaves the terminal
  // untouched.
  if (!decoded(id, resolver) || !decoded(data, resolver)) return;
  answer_done(state.terminals().write(*id, *data), resolver);
}

void terminal_resize_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto id = args.u64("id");
  auto cols = args.u16("cols");
  auto rows = args.u16("rows");
  if (!decoded(id, resolver) || !decoded(cols, resolver) || !decoded(rows, resolver)) return;
  // As when opening, the columns come before the rows; both are plain numbers of the same width,
  // so swapping them would still compile.
  answer_done(state.terminals().resize(*id, *cols, *rows), resolver);
}

void terminal_close_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto id = args.u64("id");
  if (!decoded(id, resolver)) return;
  // The answer does not depend on what close finds: once the id is decoded, the page gets null.
  state.terminals().close(*id);
  resolver.resolve(nullptr);
}

// ---- browser pane ----------------------------------------------------------

using BrowserWork = std::function<browser::BrowserResult()>;

// The page is shown the error's own text.
void answer_browser(const browser::BrowserResult& result, const Resolver& resolver) {
  // A browser result carries no value for the page, so success is null. Commands with data to
  // return need another way to answer, as browser_tabs_command has.
  if (result) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(result.error().own_text());
  }
}

runtime::Awaitable<void> browser_on_pool(BrowserWork work, Resolver resolver) {
  // The work occupies a thread of the blocking pool while this coroutine is suspended, so the
  // runtime worker is free for other tasks. The answer is given only after the coroutine resumes.
  auto running = runtime::default_blocking_pool().run(std::move(work));
  const auto result = co_await std::move(running);
  answer_browser(result, resolver);
}

// Commands that may build a browser wait for the main thread to build it:
// they run on the blocking pool, away from the runtime's workers.
void run_building(ShellState& state, const Resolver& resolver, BrowserWork work) {
  // The spawned coroutine takes the work and a copy of the resolver, so nothing in it refers to
  // the handler's locals.
  runtime::spawn(state.executor(), browser_on_pool(std::move(work), resolver)).detach();
}

// The others only take the tab model's lock and queue work: a runtime task.
void run_quick(ShellState& state, const Resolver& resolver, BrowserWork work) {
  // Posting, unlike calling work() here, keeps the tab model's lock off the dispatching thread.
  // The lambda owns the work and the resolver because the handler returns before it runs.
  boost::asio::post(state.executor(),
                    [work = std::move(work), resolver] { answer_browser(work(), resolver); });
}

void browser_tabs_command(ShellState& state, const CommandArgs&, const Resolver& resolver) {
  // Posts its own task because run_quick can only answer null on success, and this command returns
  // the tabs. The browser handle is fetched now, so the task holds it and does not refer back to
  // the ShellState.
  boost::asio::post(state.executor(), [browser = state.browser_handle(), resolver] {
    resolver.resolve(browser::browser_tabs(*browser));
  });
}

void browser_new_tab_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto url = args.optional_text("url");
  if (!decoded(url, resolver)) return;
  // The url is moved into the lambda, since the decoded local is gone by the time the pool runs
  // it. The same holds for the strings and numbers captured by the other browser commands.
  run_building(state, resolver, [browser = state.browser_handle(), url = std::move(*url)] {
    return browser::browser_new_tab(*browser, url);
  });
}

void browser_close_tab_command(ShellState& state, const CommandArgs& args,
                               const Resolver& resolver) {
  auto id = args.u64("id");
  if (!decoded(id, resolver)) return;
  // Closing a tab is treated as one of the commands that may build a browser, so it goes to the
  // blocking pool and not through run_quick.
  run_building(state, resolver, [browser = state.browser_handle(), id = *id] {
    browser::browser_close_tab(*browser, id);
    // The result of closing is not examined; a default BrowserResult stands for success, so the
    // page gets null.
    return browser::BrowserResult{};
  });
}

void browser_activate_tab_command(ShellState& state, const CommandArgs& args,
                                  const Resolver& resolver) {
  auto id = args.u64("id");
  if (!decoded(id, resolver)) return;
  // Here the result is returned as it is, so a failed activation rejects with the browser's own
  // text.
  run_building(state, resolver, [browser = state.browser_handle(), id = *id] {
    return browser::browser_activate_tab(*browser, id);
  });
}

void browser_navigate_command(ShellState& state, const CommandArgs& args,
                              const Resolver& resolver) {
  auto url = args.text("url");
  if (!decoded(url, resolver)) return;
  // Navigation is taken as quick work: it is posted to the runtime and does not use a
  // blocking-pool thread.
  run_quick(state, resolver, [browser = state.browser_handle(), url = std::move(*url)] {
    return browser::browser_navigate(*browser, url);
  });
}

void browser_nav_action_command(ShellState& state, const CommandArgs& args,
                                const Resolver& resolver) {
  auto action = args.text("action");
  if (!decoded(action, resolver)) return;
  // The action's text is not checked here beyond being decoded; browser_nav_action interprets it,
  // and its error becomes the rejection.
  run_quick(state, resolver, [browser = state.browser_handle(), action = std::move(*action)] {
    return browser::browser_nav_action(*browser, action);
  });
}

void browser_set_visible_group_command(ShellState& state, const CommandArgs& args,
                                       const Resolver& resolver) {
  auto group = args.text("group");
  if (!decoded(group, resolver)) return;
  // As with closing a tab, the call yields nothing to report, so success is supplied by hand to
  // fit the BrowserWork signature.
  run_quick(state, resolver, [browser = state.browser_handle(), group = std::move(*group)] {
    browser::browser_set_visible_group(*browser, group);
    return browser::BrowserResult{};
  });
}

void browser_sync_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto x = args.number("x");
  auto y = args.number("y");
  auto width = args.number("width");
  auto height = args.number("height");
  auto visible = args.boolean("visible");
  // All five values must decode before any is used, so the pane is not moved by half a rectangle.
  // The first bad one in the order x, y, width, height, visible gives the rejection.
  if (!decoded(x, resolver) || !decoded(y, resolver) || !decoded(width, resolver) ||
      !decoded(height, resolver) || !decoded(visible, resolver)) {
    return;
  }
  run_building(state, resolver,
               [browser = state.browser_handle(), rect = browser::PaneRect{*x, *y, *width, *height},
                visible = *visible] { return browser::browser_sync(*browser, rect, visible); });
}

// ---- local import -------------------------------------------------------

ImportContext import_context(const ShellState& state) {
  // Built anew for each command, so an import works in the vault that was current when it was
  // asked for, even if another is chosen while it runs. core_client() goes in as it is: unlike
  // client_or_reject, this gives no rejection when the client is not ready.
  return ImportContext{state.vault().current_vault_dir() / "vault", state.desktop_handle(),
                       state.core_client(), state.vault().env()};
}

void pick_items_command(ShellState& state, const CommandArgs&, const Resolver& resolver) {
  state.desktop().pick_items([resolver](std::optional<std::vector<std::string>> paths) {
    // No selection and an empty selection both become null, so the page has one case to test: two
    // picked paths give an array of two strings, none gives null and not an empty array.
    if (paths && !paths->empty()) {
      resolver.resolve(nlohmann::json(std::move(*paths)));
    } else {
      resolver.resolve(nullptr);
    }
  });
}

void detect_git_repos_command_entry(ShellState& state, const CommandArgs& args,
                                    const Resolver& resolver) {
  auto paths = args.texts("paths");
  if (!decoded(paths, resolver)) return;
  // Detection works from the paths alone, so it needs no ImportContext.
  run_async(state, resolver, detect_git_repos_command(std::move(*paths)));
}

void import_paths_command_entry(ShellState& state, const CommandArgs& args,
                                const Resolver& resolver) {
  auto paths = args.texts("paths");
  if (!decoded(paths, resolver)) return;
  // The context is made here, during the dispatch, and handed over by value; the coroutine does
  // not read the ShellState for it later.
  run_async(state, resolver, import_paths_command(import_context(state), std::move(*paths)));
}

void import_paths_to_command_entry(ShellState& state, const CommandArgs& args,
                                   const Resolver& resolver) {
  auto paths = args.texts("paths");
  auto destination = args.text("destination");
  // The decoder is given the two layout names the command knows, so a new layout must be added to
  // this list as well as to the import itself.
  auto layout = args.variant("layout", {"selectedItems", "folderContents"});
  // One check covers all three arguments, so no import starts with only part of them decoded.
  if (!decoded(paths, resolver) || !decoded(destination, resolver) || !decoded(layout, resolver)) {
    return;
  }
  run_async(state, resolver,
            import_paths_to_command(import_context(state), std::move(*paths),
                                    std::move(*destination), std::move(*layout)));
}

void notion_list_pages_command_entry(ShellState& state, const CommandArgs& args,
                                     const Resolver& resolver) {
  auto token = args.text("accessToken");
  if (!decoded(token, resolver)) return;
  // The token is moved into the work and not kept in the shell's state here; importing pages later
  // takes "accessToken" again.
  run_async(state, resolver, notion_list_pages_command(import_context(state), std::move(*token)));
}

void read_text_preview_command_entry(ShellState& state, const CommandArgs& args,
                                     const Resolver& resolver) {
  auto path = args.text("path");
  auto max_bytes = args.u64("maxBytes");
  if (!decoded(path, resolver) || !decoded(max_bytes, resolver)) return;
  // The limit comes from the page and is passed on unchanged; neither the vault nor the core
  // client is involved.
  run_async(state, resolver, read_text_preview_command(std::move(*path), *max_bytes));
}

// ---- the editor -----------------------------------------------------------

void read_dropped_image_command_entry(ShellState& state, const CommandArgs& args,
                                      const Resolver& resolver) {
  auto path = args.text("path");
  if (!decoded(path, resolver)) return;
  // The path is moved into the work, which needs nothing else from the shell.
  run_async(state, resolver, read_dropped_image_command(std::move(*path)));
}

// ---- Google Drive and Notion -----------------------------------------------

void google_pick_files_command_entry(ShellState& state, const CommandArgs& args,
                                     const Resolver& resolver) {
  // The strings come back in the order of the names listed here: index 0 is clientId and index 1
  // is clientSecret. Reordering the list without the indexes below would swap the two, and the
  // compiler would not notice.
  auto client = args.string_record("params", {"clientId", "clientSecret"});
  if (!decoded(client, resolver)) return;
  run_async(state, resolver,
            google_pick_files_command(import_context(state),
                                      {std::move((*client)[0]), std::move((*client)[1])}));
}

void import_google_files_command_entry(ShellState& state, const CommandArgs& args,
                                       const Resolver& resolver) {
  auto token = args.text("accessToken");
  auto files = args.string_records("files", {"id", "name", "mimeType"});
  if (!decoded(token, resolver) || !decoded(files, resolver)) return;
  std::vector<import::GoogleDriveSelection> selections;
  // Each record holds its strings in the order asked for above, so a file with id "a", name "b"
  // and mimeType "c" becomes {"a", "b", "c"}. The loop takes a non-const reference so that the
  // strings can be moved out.
  for (auto& file : *files) {
    selections.push_back({std::move(file[0]), std::move(file[1]), std::move(file[2])});
  }
  run_async(
      state, resolver,
      import_google_files_command(import_context(state), std::move(*token), std::move(selections)));
}

void notion_auth_command_entry(ShellState& state, const CommandArgs& args,
                               const Resolver& resolver) {
  auto client = args.string_record("params", {"clientId", "clientSecret"});
  if (!decoded(client, resolver)) return;
  // The pair is read by position just as for Google: the id first, then the secret.
  run_async(state, resolver,
            notion_auth_command(import_context(state),
                                {std::move((*client)[0]), std::move((*client)[1])}));
}

void import_notion_pages_command_entry(ShellState& state, const CommandArgs& args,
                                       const Resolver& resolver) {
  auto token = args.text("accessToken");
  // The title comes before the id here, while Google files list the id first. Both are strings, so
  // the order must be kept in step with the initialiser below by hand.
  auto pages = args.string_records("pages", {"title", "id"});
  if (!decoded(token, resolver) || !decoded(pages, resolver)) return;
  std::vector<import::NotionPageSelection> selections;
  for (auto& page : *pages) selections.push_back({std::move(page[0]), std::move(page[1])});
  run_async(
      state, resolver,
      import_notion_pages_command(import_context(state), std::move(*token), std::move(selections)));
}

// The one list of commands: an entry added here is both dispatched and reported by
// interface_commands. Names must be unique, since the search stops at the first match. The kind is
// information for callers; dispatch_command does not read it, so changing it does not change where
// a handler does its work.
constexpr std::array kTable{
    Entry{{"app_initialize", CommandKind::Async}, app_initialize_command},
    Entry{{"client_send_request", CommandKind::Async}, client_send_request_command},
    Entry{{"client_subscribe_notifications", CommandKind::Sync},
          client_subscribe_notifications_command},
    Entry{{"dev_worktree_info", CommandKind::Async}, dev_worktree_info_command},
    Entry{{"vault_config_get", CommandKind::Sync}, vault_config_get_command},
    Entry{{"vault_config_set", CommandKind::Sync}, vault_config_set_command},
    Entry{{"vault_pick_folder", CommandKind::Async}, vault_pick_folder_command},
    Entry{{"vault_restart", CommandKind::Sync}, vault_restart_command},
    Entry{{"vault_open_in_new_window", CommandKind::Sync}, vault_open_in_new_window_command},
    Entry{{"terminal_open", CommandKind::Sync}, terminal_open_command},
    Entry{{"terminal_input", CommandKind::Sync}, terminal_input_command},
    Entry{{"terminal_resize", CommandKind::Sync}, terminal_resize_command},
    Entry{{"terminal_close", CommandKind::Sync}, terminal_close_command},
    Entry{{"browser_tabs", CommandKind::Async}, browser_tabs_command},
    Entry{{"browser_new_tab", CommandKind::Async}, browser_new_tab_command},
    Entry{{"browser_close_tab", CommandKind::Async}, browser_close_tab_command},
    Entry{{"browser_activate_tab", CommandKind::Async}, browser_activate_tab_command},
    Entry{{"browser_navigate", CommandKind::Async}, browser_navigate_command},
    Entry{{"browser_nav_action", CommandKind::Async}, browser_nav_action_command},
    Entry{{"browser_set_visible_group", CommandKind::Async}, browser_set_visible_group_command},
    Entry{{"browser_sync", CommandKind::Async}, browser_sync_command},
    Entry{{"editor_read_dropped_image", CommandKind::Async}, read_dropped_image_command_entry},
    Entry{{"onboarding_pick_items", CommandKind::Async}, pick_items_command},
    Entry{{"onboarding_detect_git_repos", CommandKind::Async}, detect_git_repos_command_entry},
    Entry{{"onboarding_import_paths", CommandKind::Async}, import_paths_command_entry},
    Entry{{"onboarding_import_paths_to", CommandKind::Async}, import_paths_to_command_entry},
    Entry{{"onboarding_read_text_preview", CommandKind::Async}, read_text_preview_command_entry},
    Entry{{"onboarding_google_pick_files", CommandKind::Async}, google_pick_files_command_entry},
    Entry{{"onboarding_import_google_files", CommandKind::Async},
          import_google_files_command_entry},
    Entry{{"onboarding_notion_auth", CommandKind::Async}, notion_auth_command_entry},
    Entry{{"onboarding_notion_list_pages", CommandKind::Async}, notion_list_pages_command_entry},
    Entry{{"onboarding_import_notion_pages", CommandKind::Async},
          import_notion_pages_command_entry},
};

// Copies the public halves at compile time and in order, so that infos[i] describes kTable[i]. The
// size is taken from the table and follows it when entries are added.
constexpr std::array<CommandInfo, kTable.size()> infos_of_table() {
  std::array<CommandInfo, kTable.size()> infos{};
  for (std::size_t i = 0; i < kTable.size(); ++i) infos[i] = kTable[i].info;
  return infos;
}

constexpr auto kInfos = infos_of_table();

// A linear search comparing whole names. The pointer refers into kTable, which is static, so it
// stays valid for the life of the program.
const Entry* find_entry(std::string_view name) {
  const auto found = std::ranges::find(kTable, name, [](const Entry& e) { return e.info.name; });
  return found == kTable.end() ? nullptr : &*found;
}

}  // namespace

std::span<const CommandInfo> interface_commands() { return kInfos; }

const CommandInfo* find_interface_command(std::string_view name) {
  const Entry* entry = find_entry(name);
  // The distance from the table's start is the index in both arrays: "vault_config_get" is entry
  // 4, so the result is &kInfos[4]. The pointer therefore lies inside the span that
  // interface_commands returns.
  return entry ? &kInfos[static_cast<std::size_t>(entry - kTable.data())] : nullptr;
}

bool dispatch_command(ShellState& state, std::string_view name, const nlohmann::json& args,
                      Resolver resolver) {
  const Entry* entry = find_entry(name);
  // An unknown name leaves the resolver unanswered, so the caller must answer it.
  if (!entry) return false;
  // The CommandArgs is a temporary that ends with this call; handlers must take out what their
  // tasks need before returning. It gets the table's copy of the name, which does not depend on
  // the caller's string.
  entry->handler(state, CommandArgs(entry->info.name, args), resolver);
  return true;
}

}  // namespace tavolen::app
