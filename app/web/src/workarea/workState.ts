// The root's open things as pure transitions, one per action of the work
// area; the hook in useWorkArea.ts applies them and does the I/O around them.
import { isSameOrInside, rewritePrefix } from "../files/treeRules";
import {
  BROWSER_KEY,
  draftKey,
  editorKey,
  terminalKey,
  trackerKey,
  type DraftFile,
  type Terminal,
  type Tracker,
} from "./tabKeys";

export interface WorkState {
  space: string | null; // the space these tabs belong to
  editors: string[];
  draftFiles: DraftFile[];
  trackers: Tracker[];
  selectedEditor: string | null;
  terminals: Terminal[];
  activeTerminal: number;
  browserOpen: boolean;
  active: string | null;
}

export const EMPTY_WORK: WorkState = {
  space: null,
  editors: [],
  draftFiles: [],
  trackers: [],
  selectedEditor: null,
  terminals: [],
  activeTerminal: 0,
  browserOpen: false,
  active: null,
};

export const parentOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/"))) || null;

export function openFile(s: WorkState, path: string): WorkState {
  return {
    ...s,
    editors: s.editors.includes(path) ? s.editors : [...s.editors, path],
    selectedEditor: path,
    active: editorKey(path),
  };
}

// The old path and everything under it take the new one.
export function pathChanged(s: WorkState, from: string, to: string): WorkState {
  const move = (p: string) => rewritePrefix(p, from, to);
  return {
    ...s,
    editors: [...new Set(s.editors.map(move))],
    selectedEditor: s.selectedEditor === null ? null : move(s.selectedEditor),
    active: s.active?.startsWith("editor:") ? editorKey(move(s.active.slice(7))) : s.active,
  };
}

export function moveConflicts(conflicts: ReadonlyMap<string, string>, from: string, to: string): Map<string, string> {
  return new Map([...conflicts].map(([id, p]) => [id, isSameOrInside(p, from) ? rewritePrefix(p, from, to) : p]));
}

export function closeEditor(s: WorkState, path: string): WorkState {
  const editors = s.editors.filter((p) => p !== path);
  return {
    ...s,
    editors,
    selectedEditor: s.selectedEditor === path ? (editors[editors.length - 1] ?? null) : s.selectedEditor,
    active: s.active === editorKey(path) ? null : s.active,
  };
}

export function openTracker(s: WorkState, tracker: Tracker): WorkState {
  return {
    ...s,
    trackers: s.trackers.some((t) => t.slug === tracker.slug)
      ? s.trackers
      : [...s.trackers, { slug: tracker.slug, name: tracker.name, path: tracker.path }],
    active: trackerKey(tracker.slug),
  };
}

export function closeTracker(s: WorkState, slug: string): WorkState {
  return {
    ...s,
    trackers: s.trackers.filter((t) => t.slug !== slug),
    active: s.active === trackerKey(slug) ? null : s.active,
  };
}

// Where a new file's draft goes: the active space's Library, else beside the
// selected file, else the vault's root.
export function draftDirectory(s: WorkState, spacePath: string | undefined, globalRoot: string): string | null {
  if (spacePath) return spacePath.replace(/\/+$/, "") + "/library";
  return (s.selectedEditor && parentOf(s.selectedEditor)) || globalRoot || null;
}

export function addDraft(s: WorkState, draft: DraftFile): WorkState {
  return { ...s, draftFiles: [...s.draftFiles, draft], active: draftKey(draft.id) };
}

export function closeDraft(s: WorkState, id: string): WorkState {
  return {
    ...s,
    draftFiles: s.draftFiles.filter((d) => d.id !== id),
    active: s.active === draftKey(id) ? null : s.active,
  };
}

export function draftError(s: WorkState, id: string, error: string | undefined): WorkState {
  return { ...s, draftFiles: s.draftFiles.map((d) => (d.id === id ? { ...d, error } : d)) };
}

export function draftCommitted(s: WorkState, id: string, path: string): WorkState {
  return openFile({ ...s, draftFiles: s.draftFiles.filter((d) => d.id !== id) }, path);
}

// A terminal starts in the space that holds the selected file, else beside
// that file, else in the vault's root.
export function terminalDirectory(s: WorkState, spacePaths: readonly string[], globalRoot: string): string | null {
  const file = s.selectedEditor;
  const space = file ? spacePaths.find((p) => p && isSameOrInside(file, p)) : undefined;
  return space ?? (file ? parentOf(file) : null) ?? (globalRoot || null);
}

export function addTerminal(s: WorkState, terminal: Terminal): WorkState {
  return { ...s, terminals: [...s.terminals, terminal], activeTerminal: terminal.id, active: terminalKey(terminal.id) };
}

export function closeTerminal(s: WorkState, id: number): WorkState {
  const terminals = s.terminals.filter((t) => t.id !== id);
  return {
    ...s,
    terminals,
    activeTerminal: s.activeTerminal === id ? (terminals[terminals.length - 1]?.id ?? 0) : s.activeTerminal,
    active: s.active === terminalKey(id) ? null : s.active,
  };
}

export function showBrowser(s: WorkState): WorkState {
  return { ...s, browserOpen: true, active: BROWSER_KEY };
}

export function closeBrowser(s: WorkState): WorkState {
  return { ...s, browserOpen: false, active: s.active === BROWSER_KEY ? null : s.active };
}

export function activateTab(s: WorkState, key: string): WorkState {
  return {
    ...s,
    active: key,
    selectedEditor: key.startsWith("editor:") ? key.slice(7) : s.selectedEditor,
    activeTerminal: key.startsWith("terminal:") ? Number(key.slice(9)) : s.activeTerminal,
  };
}

// What the assistant is told the user has open.
export function uiContextOf(s: WorkState, taskGoalPath: string | null) {
  const goal =
    taskGoalPath !== null && taskGoalPath === s.selectedEditor && s.active === editorKey(taskGoalPath)
      ? taskGoalPath
      : null;
  return {
    editors: s.editors.map((path) => ({ path, active: path === s.selectedEditor })),
    terminals: s.terminals.map((t) => ({ id: t.id, name: t.name, active: t.id === s.activeTerminal })),
    taskGoalEditing: goal ? { path: goal } : null,
  };
}
