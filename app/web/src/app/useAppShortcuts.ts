import { useEffect, type MutableRefObject } from "react";
import { editorChordCommand, focusKeepsPaletteKey, matchShortcut, type ShortcutId } from "../shortcuts/shortcuts";
import type { useWorkArea } from "../workarea/useWorkArea";
import { kindOf } from "../workarea/tabKeys";

type WorkArea = ReturnType<typeof useWorkArea>;

export interface ShortcutTargets {
  // Whether the main view is the workspace, where the tab shortcuts act.
  inWorkspace: boolean;
  // Whether an overlay or the onboarding flow has the keyboard.
  blocked: () => boolean;
  work: MutableRefObject<WorkArea>;
  newChat: () => void;
  toggleChat: () => void;
  toggleSidebar: () => void;
  showPalette: () => void;
  showQuickOpen: () => void;
  showSettings: () => void;
}

function isPaletteKey(event: KeyboardEvent): boolean {
  return (event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "k" && !event.altKey && !event.shiftKey;
}

// Inside the document editor its own chords win.
function editorOwns(event: KeyboardEvent): boolean {
  const focus = event.target instanceof Element ? event.target : document.activeElement;
  const chord = {
    key: event.key,
    meta: event.metaKey || event.ctrlKey,
    ctrl: event.metaKey && event.ctrlKey,
    alt: event.altKey,
    shift: event.shiftKey,
  };
  return !!focus?.closest(".vq-editor-page") && editorChordCommand(chord) !== undefined;
}

// "New tab" opens one of the current tab's kind; "close tab" closes the current tab.
function tabShortcut(id: "newTab" | "closeTab", targets: ShortcutTargets): boolean {
  const { state: tabs, open, actions } = targets.work.current;
  const currentTab = tabs.active !== null && open.includes(tabs.active) ? tabs.active : (open[0] ?? null);
  const currentKind = currentTab === null ? "chat" : kindOf(currentTab);
  if (id === "newTab") {
    if (currentKind === "editor" || currentKind === "tracker") actions.newFile();
    else if (currentKind === "terminal") actions.newTerminal();
    else if (currentKind === "browser") actions.openBrowserTab();
    else targets.newChat();
    return true;
  }
  if (currentTab === null) return false;
  if (currentTab.startsWith("editor:")) actions.closeEditor(currentTab.slice(7));
  else if (currentTab.startsWith("draft-file:")) actions.closeDraft(currentTab.slice(11));
  else if (currentTab.startsWith("tracker:")) actions.closeTracker(currentTab.slice(8));
  else if (currentTab.startsWith("terminal:")) actions.closeTerminal(Number(currentTab.slice(9)));
  else actions.closeBrowser();
  return true;
}

// Runs the shortcut; false when it does nothing here.
function runShortcut(id: ShortcutId, targets: ShortcutTargets): boolean {
  if (id === "newTab" || id === "closeTab") return targets.inWorkspace && tabShortcut(id, targets);
  if (id === "toggleSidebar" && !targets.inWorkspace) return false;
  const commands: Partial<Record<ShortcutId, () => void>> = {
    newFile: () => targets.work.current.actions.newFile(),
    newChat: targets.newChat,
    toggleChat: targets.toggleChat,
    quickOpen: targets.showQuickOpen,
    openSettings: targets.showSettings,
    toggleSidebar: targets.toggleSidebar,
  };
  const command = commands[id];
  command?.();
  return command !== undefined;
}

// The application's keyboard shortcuts, caught before the page's own handlers.
export function useAppShortcuts(targets: ShortcutTargets): void {
  const { inWorkspace, blocked, work, newChat, toggleChat, toggleSidebar, showPalette, showQuickOpen, showSettings } =
    targets;
  useEffect(() => {
    const current = {
      inWorkspace,
      blocked,
      work,
      newChat,
      toggleChat,
      toggleSidebar,
      showPalette,
      showQuickOpen,
      showSettings,
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || blocked()) return;
      if (isPaletteKey(event)) {
        const focus = (event.target instanceof Element ? event.target : null) ?? document.activeElement;
        if (focus && focusKeepsPaletteKey(focus, event.metaKey)) return;
        event.preventDefault();
        showPalette();
        return;
      }
      const id = matchShortcut(event);
      if (id === undefined || editorOwns(event)) return;
      if (runShortcut(id, current)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [inWorkspace, blocked, work, newChat, toggleChat, toggleSidebar, showPalette, showQuickOpen, showSettings]);
}
