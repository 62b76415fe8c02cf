#include "app/shell/command_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/shell/command_args.h"
#include "app/shell/core_commands.h"
#include "app/shell/import_commands.h"
#include "app/shell/new_window.h"
#include "app/shell/provider_import_commands.h"
#include "app/shell/unavailable_panes.h"
#include "core/error.h"
#include "runtime/task.h"

namespace tavolen::app {

namespace {

using Handler = void (*)(ShellState&, const CommandArgs&, const Resolver&);

struct Entry {
  CommandInfo info;
  Handler handler;
};

// ---- running ------------------------------------------------------------

runtime::Awaitable<void> answer_when_done(runtime::Awaitable<CommandResult> work,
                                          Resolver resolver) {
  auto result = co_await std::move(work);
  if (result) {
    resolver.resolve(std::move(*result));
  } else {
    resolver.reject(result.error());
  }
}

void run_async(ShellState& state, const Resolver& resolver,
               runtime::Awaitable<CommandResult> work) {
  runtime::spawn(state.executor(), answer_when_done(std::move(work), resolver)).detach();
}

// Rejects with the decoding error when there is one; true when the value
// was decoded.
template <class T>
bool decoded(const std::expected<T, base::Error>& value, const Resolver& resolver) {
  if (!value) resolver.reject(value.error());
  return value.has_value();
}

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
  if (client) run_async(state, resolver, app_initialize(std::move(*client)));
}

void client_send_request_command(ShellState& state, const CommandArgs& args,
                                 const Resolver& resolver) {
  auto method = args.text("method");
  if (!decoded(method, resolver)) return;
  auto client = client_or_reject(state, "client_send_request", resolver);
  if (!client) return;
  run_async(state, resolver,
            client_send_request(std::move(*client), std::move(*method), args.any("params")));
}

void client_subscribe_notifications_command(ShellState&, const CommandArgs&,
                                            const Resolver& resolver) {
  // The pump runs from start-up; there is nothing to start here.
  resolver.resolve(kNotificationEvent);
}

void dev_worktree_info_command(ShellState&, const CommandArgs&, const Resolver& resolver) {
  resolver.resolve(nullptr);
}

// ---- vault -------------------------------------------------------------

void vault_config_get_command(ShellState& state, const CommandArgs&, const Resolver& resolver) {
  resolver.resolve(nlohmann::json(state.vault().config_view()));
}

void vault_config_set_command(ShellState& state, const CommandArgs& args,
                              const Resolver& resolver) {
  auto path = args.text("path");
  if (!decoded(path, resolver)) return;
  auto chosen = state.vault().choose_vault(*path);
  if (chosen) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(chosen.error());
  }
}

void vault_pick_folder_command(ShellState& state, const CommandArgs&, const Resolver& resolver) {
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
  if (!decoded(id, resolver) || !decoded(cwd, resolver) || !decoded(cols, resolver) ||
      !decoded(rows, resolver)) {
    return;
  }
  answer_done(state.terminals().open(state.desktop_handle(), *id, *cwd, *cols, *rows), resolver);
}

void terminal_input_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto id = args.u64("id");
  auto data = args.text("data");
  if (!decoded(id, resolver) || !decoded(data, resolver)) return;
  answer_done(state.terminals().write(*id, *data), resolver);
}

void terminal_resize_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto id = args.u64("id");
  auto cols = args.u16("cols");
  auto rows = args.u16("rows");
  if (!decoded(id, resolver) || !decoded(cols, resolver) || !decoded(rows, resolver)) return;
  answer_done(state.terminals().resize(*id, *cols, *rows), resolver);
}

void terminal_close_command(ShellState& state, const CommandArgs& args, const Resolver& resolver) {
  auto id = args.u64("id");
  if (!decoded(id, resolver)) return;
  state.terminals().close(*id);
  resolver.resolve(nullptr);
}

// ---- browser panes (later in the build) ---------------------------------

void browser_without_args(ShellState&, const CommandArgs&, const Resolver& resolver) {
  resolver.reject(std::string(kBrowserUnavailable));
}

void browser_new_tab_command(ShellState&, const CommandArgs& args, const Resolver& resolver) {
  if (!decoded(args.optional_text("url"), resolver)) return;
  resolver.reject(std::string(kBrowserUnavailable));
}

void browser_tab_id_command(ShellState&, const CommandArgs& args, const Resolver& resolver) {
  if (!decoded(args.u64("id"), resolver)) return;
  resolver.reject(std::string(kBrowserUnavailable));
}

void browser_navigate_command(ShellState&, const CommandArgs& args, const Resolver& resolver) {
  if (!decoded(args.text("url"), resolver)) return;
  resolver.reject(std::string(kBrowserUnavailable));
}

void browser_nav_action_command(ShellState&, const CommandArgs& args, const Resolver& resolver) {
  if (!decoded(args.text("action"), resolver)) return;
  resolver.reject(std::string(kBrowserUnavailable));
}

void browser_set_visible_group_command(ShellState&, const CommandArgs& args,
                                       const Resolver& resolver) {
  if (!decoded(args.text("group"), resolver)) return;
  resolver.reject(std::string(kBrowserUnavailable));
}

void browser_sync_command(ShellState&, const CommandArgs& args, const Resolver& resolver) {
  for (const char* key : {"x", "y", "width", "height"}) {
    if (!decoded(args.number(key), resolver)) return;
  }
  if (!decoded(args.boolean("visible"), resolver)) return;
  resolver.reject(std::string(kBrowserUnavailable));
}

// ---- local import -------------------------------------------------------

ImportContext import_context(const ShellState& state) {
  return ImportContext{state.vault().current_vault_dir() / "vault", state.desktop_handle(),
                       state.core_client(), state.vault().env()};
}

void pick_items_command(ShellState& state, const CommandArgs&, const Resolver& resolver) {
  state.desktop().pick_items([resolver](std::optional<std::vector<std::string>> paths) {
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
  run_async(state, resolver, detect_git_repos_command(std::move(*paths)));
}

void import_paths_command_entry(ShellState& state, const CommandArgs& args,
                                const Resolver& resolver) {
  auto paths = args.texts("paths");
  if (!decoded(paths, resolver)) return;
  run_async(state, resolver, import_paths_command(import_context(state), std::move(*paths)));
}

void import_paths_to_command_entry(ShellState& state, const CommandArgs& args,
                                   const Resolver& resolver) {
  auto paths = args.texts("paths");
  auto destination = args.text("destination");
  auto layout = args.variant("layout", {"selectedItems", "folderContents"});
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
  run_async(state, resolver, notion_list_pages_command(import_context(state), std::move(*token)));
}

void read_text_preview_command_entry(ShellState& state, const CommandArgs& args,
                                     const Resolver& resolver) {
  auto path = args.text("path");
  auto max_bytes = args.u64("maxBytes");
  if (!decoded(path, resolver) || !decoded(max_bytes, resolver)) return;
  run_async(state, resolver, read_text_preview_command(std::move(*path), *max_bytes));
}

// ---- Google Drive and Notion -----------------------------------------------

void google_pick_files_command_entry(ShellState& state, const CommandArgs& args,
                                     const Resolver& resolver) {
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
  run_async(state, resolver,
            notion_auth_command(import_context(state),
                                {std::move((*client)[0]), std::move((*client)[1])}));
}

void import_notion_pages_command_entry(ShellState& state, const CommandArgs& args,
                                       const Resolver& resolver) {
  auto token = args.text("accessToken");
  auto pages = args.string_records("pages", {"title", "id"});
  if (!decoded(token, resolver) || !decoded(pages, resolver)) return;
  std::vector<import::NotionPageSelection> selections;
  for (auto& page : *pages) selections.push_back({std::move(page[0]), std::move(page[1])});
  run_async(
      state, resolver,
      import_notion_pages_command(import_context(state), std::move(*token), std::move(selections)));
}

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
    Entry{{"browser_tabs", CommandKind::Async}, browser_without_args},
    Entry{{"browser_new_tab", CommandKind::Async}, browser_new_tab_command},
    Entry{{"browser_close_tab", CommandKind::Async}, browser_tab_id_command},
    Entry{{"browser_activate_tab", CommandKind::Async}, browser_tab_id_command},
    Entry{{"browser_navigate", CommandKind::Async}, browser_navigate_command},
    Entry{{"browser_nav_action", CommandKind::Async}, browser_nav_action_command},
    Entry{{"browser_set_visible_group", CommandKind::Async}, browser_set_visible_group_command},
    Entry{{"browser_sync", CommandKind::Async}, browser_sync_command},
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

constexpr std::array<CommandInfo, kTable.size()> infos_of_table() {
  std::array<CommandInfo, kTable.size()> infos{};
  for (std::size_t i = 0; i < kTable.size(); ++i) infos[i] = kTable[i].info;
  return infos;
}

constexpr auto kInfos = infos_of_table();

const Entry* find_entry(std::string_view name) {
  const auto found = std::ranges::find(kTable, name, [](const Entry& e) { return e.info.name; });
  return found == kTable.end() ? nullptr : &*found;
}

}  // namespace

std::span<const CommandInfo> interface_commands() { return kInfos; }

const CommandInfo* find_interface_command(std::string_view name) {
  const Entry* entry = find_entry(name);
  return entry ? &kInfos[static_cast<std::size_t>(entry - kTable.data())] : nullptr;
}

bool dispatch_command(ShellState& state, std::string_view name, const nlohmann::json& args,
                      Resolver resolver) {
  const Entry* entry = find_entry(name);
  if (!entry) return false;
  entry->handler(state, CommandArgs(entry->info.name, args), resolver);
  return true;
}

}  // namespace tavolen::app
