import type { SpaceRecord, ThreadSummary } from "../bridge/coreMethods";
import { THEMES, type ThemeName } from "../theme/themes";

export interface PaletteCommand {
  id: string;
  title: string;
  keywords?: string;
  run: () => void;
}

export type PaletteView = "home" | "workspace" | "escalation" | "review";

// What the root does behind the commands. Actions that later parts of the
// interface bring (new file, terminals, the browser tab, widgets) add their
// commands only once they are given.
export interface PaletteActions {
  oneChat: boolean;
  chatCollapsed: boolean;
  spaces: SpaceRecord[];
  threads: ThreadSummary[] | null; // null while threads are not shown
  setView: (view: PaletteView) => void;
  newChat: () => void;
  openSpaceSwitcher: () => void;
  openNewSpace: () => void;
  newFile?: () => void;
  newTerminal?: () => void;
  openBrowser?: () => void;
  toggleChat: () => void;
  openSettings: () => void;
  openWidgets?: () => void;
  setTheme: (theme: ThemeName) => void;
  activateSpace: (space: SpaceRecord) => void;
  openThread: (threadId: string, title?: string) => void;
}

function flavorsOf(space: SpaceRecord): string[] {
  return Array.isArray(space.flavors) ? space.flavors.filter((f): f is string => typeof f === "string") : [];
}

export function spaceLabel(space: SpaceRecord): { icon: string; name: string } {
  return { icon: space.icon?.trim() || "◇", name: space.name?.trim() || "Untitled space" };
}

export function buildPaletteCommands(a: PaletteActions): PaletteCommand[] {
  const list: PaletteCommand[] = [
    { id: "go-home", title: "Go to Home", keywords: "dashboard start", run: () => a.setView("home") },
    { id: "go-workspace", title: "Go to Workspace", keywords: "files editor work", run: () => a.setView("workspace") },
    {
      id: "go-escalation",
      title: "Go to Escalations",
      keywords: "blocked approvals",
      run: () => a.setView("escalation"),
    },
    { id: "go-review", title: "Go to Review", keywords: "back office agents", run: () => a.setView("review") },
    {
      id: "new-chat",
      title: a.oneChat ? "Start fresh" : "New thread",
      keywords: a.oneChat ? "new chat clear blank fresh conversation tavolen" : "conversation chat tavolen",
      run: a.newChat,
    },
    {
      id: "switch-space",
      title: "Switch space…",
      keywords: "space switcher change place environment workspace room",
      run: a.openSpaceSwitcher,
    },
    { id: "new-space", title: "New space…", keywords: "create import folder place environment", run: a.openNewSpace },
  ];
  if (a.newFile) list.push({ id: "new-file", title: "New file", keywords: "note document vault", run: a.newFile });
  if (a.newTerminal)
    list.push({ id: "new-terminal", title: "New terminal", keywords: "shell console pty", run: a.newTerminal });
  if (a.openBrowser)
    list.push({ id: "open-browser", title: "Open browser tab", keywords: "web internet url", run: a.openBrowser });
  list.push(
    {
      id: "toggle-chat",
      title: a.chatCollapsed ? "Show chat panel" : "Hide chat panel",
      keywords: "chat panel hide show collapse expand full screen width editor toggle",
      run: a.toggleChat,
    },
    { id: "open-settings", title: "Open settings", keywords: "preferences config", run: a.openSettings },
  );
  if (a.openWidgets)
    list.push({
      id: "open-widgets",
      title: "Widgets…",
      keywords: "widget dashboard cards declutter reopen",
      run: a.openWidgets,
    });
  for (const theme of THEMES)
    list.push({
      id: "theme-" + theme.id,
      title: "Theme: " + theme.label,
      keywords: "appearance color dark light",
      run: () => a.setTheme(theme.id),
    });
  for (const space of a.spaces) {
    const { icon, name } = spaceLabel(space);
    list.push({
      id: "space-" + space.slug,
      title: "Space: " + icon + " " + name,
      keywords: "space switch place go " + flavorsOf(space).join(" "),
      run: () => a.activateSpace(space),
    });
  }
  for (const thread of (a.threads ?? []).slice(0, 8))
    list.push({
      id: "thread-" + thread.threadId,
      title: thread.title?.trim() || "New thread",
      keywords: "recent thread open",
      run: () => a.openThread(thread.threadId, thread.title),
    });
  return list;
}

export function spaceFlavors(space: SpaceRecord): string[] {
  return flavorsOf(space);
}
