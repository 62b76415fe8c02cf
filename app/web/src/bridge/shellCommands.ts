// The desktop shell's commands that the interface calls, with their
// arguments and answers as the shell reads and writes them. Every call to
// the shell goes through callShell, which accepts only these commands with
// their arguments. Callers still check what they read: the answers come
// from another process.
import { invoke } from "./framework";

// Commands that take no arguments are called without any.
type NoArgs = undefined;

// What a copy into the vault answers.
export interface ImportAnswer {
  imported: string[];
  importedItems?: { path: string; sourcePath: string }[];
  skipped: number;
  skippedItems?: { path: string; reason: string }[];
}

// A Google Drive item as the picker answers it and the import takes it.
export interface DriveItem {
  id: string;
  name: string;
  mimeType: string;
  modifiedTime?: string;
  size?: number | string;
}

export interface ShellCommands {
  app_initialize: { args: NoArgs; result: unknown };
  // A core protocol request; requests.ts types the method and its params.
  client_send_request: { args: { method: string; params: unknown }; result: unknown };
  // The event name the core's notifications arrive under.
  client_subscribe_notifications: { args: NoArgs; result: string };

  vault_config_get: { args: NoArgs; result: unknown };
  vault_config_set: { args: { path: string }; result: null };
  // The chosen folder, or null when the user cancelled.
  vault_pick_folder: { args: NoArgs; result: string | null };
  // Never answers: the application restarts.
  vault_restart: { args: NoArgs; result: null };

  terminal_open: { args: { id: number; cwd: string | null; cols: number; rows: number }; result: null };
  terminal_input: { args: { id: number; data: string }; result: null };
  terminal_resize: { args: { id: number; cols: number; rows: number }; result: null };
  terminal_close: { args: { id: number }; result: null };

  // The tab records ({tabs, active}), read by the browser's own readers.
  browser_tabs: { args: NoArgs; result: unknown };
  browser_new_tab: { args: { url?: string }; result: null };
  browser_close_tab: { args: { id: number }; result: null };
  browser_activate_tab: { args: { id: number }; result: null };
  browser_navigate: { args: { url: string }; result: null };
  browser_nav_action: { args: { action: "back" | "forward" | "reload" }; result: null };
  browser_sync: { args: { x: number; y: number; width: number; height: number; visible: boolean }; result: null };

  // An image file dropped on a document: its name, type and bytes in Base64.
  editor_read_dropped_image: { args: { path: string }; result: { name: string; mimeType: string; data: string } };

  // The chosen paths, or null when the user cancelled.
  onboarding_pick_items: { args: NoArgs; result: string[] | null };
  onboarding_detect_git_repos: { args: { paths: string[] }; result: string[] };
  onboarding_import_paths: { args: { paths: string[] }; result: ImportAnswer };
  onboarding_import_paths_to: {
    args: { paths: string[]; destination: string; layout: "selectedItems" | "folderContents" };
    result: ImportAnswer;
  };
  onboarding_read_text_preview: { args: { path: string; maxBytes: number }; result: string };
  onboarding_google_pick_files: {
    args: { params: { clientId: string; clientSecret: string } };
    result: { files?: DriveItem[]; accessToken?: string } | null;
  };
  onboarding_import_google_files: { args: { accessToken: string; files: DriveItem[] }; result: ImportAnswer };
}

export type ShellCommand = keyof ShellCommands;
export type ShellArgsOf<C extends ShellCommand> = ShellCommands[C]["args"];
export type ShellResultOf<C extends ShellCommand> = ShellCommands[C]["result"];
type ShellArgsList<C extends ShellCommand> = ShellArgsOf<C> extends NoArgs ? [] : [args: ShellArgsOf<C>];

// Calls the shell's command; rejects with an Error carrying the shell's text.
export function callShell<C extends ShellCommand>(command: C, ...args: ShellArgsList<C>): Promise<ShellResultOf<C>> {
  return invoke<ShellResultOf<C>>(command, args[0] as Record<string, unknown> | undefined);
}

// For calls whose failure the user is not shown: the failure is logged.
export function warnShellFailure(command: ShellCommand): (error: unknown) => void {
  return (error) => console.warn(`${command} failed:`, error);
}
