// Application shortcuts and the editor chords, declared as tables so that
// settings and tooltips can list them.

export interface Chord {
  key: string;
  meta?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}

export type ShortcutId =
  | "quickOpen"
  | "newTab"
  | "closeTab"
  | "newChat"
  | "newFile"
  | "newFolder"
  | "toggleSidebar"
  | "toggleChat"
  | "openSettings";

export interface GlobalShortcut {
  id: ShortcutId;
  label: string;
  chord: Chord;
  scope: string;
}

export const GLOBAL_SHORTCUTS: GlobalShortcut[] = [
  { id: "quickOpen", label: "Search files", chord: { key: "p", meta: true }, scope: "navigation" },
  { id: "newTab", label: "New tab", chord: { key: "t", meta: true }, scope: "tabs" },
  { id: "closeTab", label: "Close tab", chord: { key: "w", meta: true }, scope: "tabs" },
  { id: "newChat", label: "New thread", chord: { key: "n", meta: true }, scope: "create" },
  { id: "newFile", label: "New file", chord: { key: "n", meta: true, shift: true }, scope: "create" },
  { id: "newFolder", label: "New folder", chord: { key: "n", meta: true, ctrl: true }, scope: "create" },
  { id: "toggleSidebar", label: "Toggle sidebar", chord: { key: "\\", meta: true }, scope: "view" },
  { id: "toggleChat", label: "Toggle chat panel", chord: { key: "\\", meta: true, shift: true }, scope: "view" },
  { id: "openSettings", label: "Open settings", chord: { key: ",", meta: true }, scope: "app" },
];

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function matchShortcut(event: KeyLike): ShortcutId | undefined {
  if (!event.metaKey && !event.ctrlKey) return undefined;
  const command = event.metaKey || event.ctrlKey;
  const both = event.metaKey && event.ctrlKey;
  let key = event.key.toLowerCase();
  if (event.shiftKey && key === "|") key = "\\";
  const found = GLOBAL_SHORTCUTS.find(
    (s) =>
      s.chord.key.toLowerCase() === key &&
      !!s.chord.meta === command &&
      !!s.chord.ctrl === both &&
      !!s.chord.shift === event.shiftKey &&
      !!s.chord.alt === event.altKey,
  );
  return found?.id;
}

const KEY_NAMES: Record<string, string> = {
  " ": "Space",
  arrowup: "↑",
  arrowdown: "↓",
  arrowleft: "←",
  arrowright: "→",
  enter: "↵",
  escape: "Esc",
  tab: "Tab",
  backspace: "⌫",
};

// The page runs on macOS only inside a Mac's webview; everywhere else the
// command chords are Control chords and are labelled that way.
export const IS_MAC = typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform || "");

function keyName(key: string): string {
  if (key === " ") return "Space";
  const named = KEY_NAMES[key.toLowerCase()];
  if (named) return named;
  return [...key].length === 1 ? key.toUpperCase() : key;
}

// "⌘⇧N" on macOS; "Ctrl+Shift+N" elsewhere, where "meta" is the Control key
// and the "both held" flag adds the Super key.
export function shortcutLabel(chord: Chord, mac: boolean = IS_MAC): string {
  if (mac) {
    let label = "";
    if (chord.meta) label += "⌘";
    if (chord.ctrl) label += "⌃";
    if (chord.alt) label += "⌥";
    if (chord.shift) label += "⇧";
    return label + keyName(chord.key);
  }
  const parts: string[] = [];
  if (chord.meta) parts.push("Ctrl");
  if (chord.ctrl) parts.push("Super");
  if (chord.alt) parts.push("Alt");
  if (chord.shift) parts.push("Shift");
  parts.push(keyName(chord.key));
  return parts.join("+");
}

export function shortcutOf(id: ShortcutId): Chord {
  return GLOBAL_SHORTCUTS.find((s) => s.id === id)!.chord;
}

// The palette's chord, which the root handles before the table.
export const PALETTE_CHORD: Chord = { key: "k", meta: true };

export type EditorCommand =
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "quote" }
  | { kind: "inline"; mark: "bold" | "italic" | "underline" | "strikeThrough" }
  | { kind: "link" }
  | { kind: "code" }
  | { kind: "clearFormatting" }
  | { kind: "selectAll" }
  | { kind: "zoom"; direction: "in" | "out" }
  | { kind: "blockStyle"; style: string }
  | { kind: "moveBlock"; direction: "up" | "down" };

export function editorChordCommand(chord: Chord): EditorCommand | undefined {
  if (!chord.meta && !chord.ctrl) return undefined;
  const key = chord.key.toLowerCase();
  if (!chord.alt && !chord.shift) {
    const plain: Record<string, EditorCommand> = {
      z: { kind: "undo" },
      y: { kind: "redo" },
      enter: { kind: "quote" },
      b: { kind: "inline", mark: "bold" },
      i: { kind: "inline", mark: "italic" },
      u: { kind: "inline", mark: "underline" },
      k: { kind: "link" },
      e: { kind: "code" },
      "\\": { kind: "clearFormatting" },
      a: { kind: "selectAll" },
      "=": { kind: "zoom", direction: "in" },
      "-": { kind: "zoom", direction: "out" },
    };
    return plain[key];
  }
  if (chord.shift && !chord.alt) {
    const shifted: Record<string, EditorCommand> = {
      z: { kind: "redo" },
      "+": { kind: "zoom", direction: "in" },
      "=": { kind: "zoom", direction: "in" },
      "-": { kind: "zoom", direction: "out" },
      _: { kind: "zoom", direction: "out" },
      s: { kind: "inline", mark: "strikeThrough" },
      x: { kind: "inline", mark: "strikeThrough" },
      "4": { kind: "blockStyle", style: "task" },
      "9": { kind: "blockStyle", style: "task" },
      "5": { kind: "blockStyle", style: "bullet" },
      "8": { kind: "blockStyle", style: "bullet" },
      "6": { kind: "blockStyle", style: "ordered" },
      "7": { kind: "blockStyle", style: "ordered" },
      arrowup: { kind: "moveBlock", direction: "up" },
      arrowdown: { kind: "moveBlock", direction: "down" },
    };
    return shifted[key];
  }
  if (chord.alt && !chord.shift) {
    if (key === "0") return { kind: "blockStyle", style: "paragraph" };
    if (/^[1-6]$/.test(key)) return { kind: "blockStyle", style: "heading:" + key };
  }
  return undefined;
}

export interface EditorShortcut {
  label: string;
  chords: Chord[];
  joiner?: string;
}

const cmd = (key: string, more: Partial<Chord> = {}): Chord => ({ key, meta: true, ...more });

export const EDITOR_SHORTCUTS: EditorShortcut[] = [
  { label: "Bold", chords: [cmd("b")] },
  { label: "Italic", chords: [cmd("i")] },
  { label: "Underline", chords: [cmd("u")] },
  { label: "Strikethrough", chords: [cmd("s", { shift: true })] },
  { label: "Inline code", chords: [cmd("e")] },
  { label: "Insert / edit link", chords: [cmd("k")] },
  { label: "Clear formatting", chords: [cmd("\\")] },
  { label: "Undo", chords: [cmd("z")] },
  { label: "Redo", chords: [cmd("y"), cmd("z", { shift: true })] },
  { label: "Select block / all", chords: [cmd("a")] },
  { label: "Zoom in / out", chords: [cmd("="), cmd("+", { shift: true }), cmd("-"), cmd("-", { shift: true })] },
  { label: "Normal text", chords: [cmd("0", { alt: true })] },
  { label: "Heading 1–6", chords: [cmd("1", { alt: true }), cmd("6", { alt: true })], joiner: "–" },
  { label: "Bulleted list", chords: [cmd("8", { shift: true })] },
  { label: "Numbered list", chords: [cmd("7", { shift: true })] },
  { label: "Task list", chords: [cmd("9", { shift: true })] },
  { label: "Move block up / down", chords: [cmd("arrowup", { shift: true }), cmd("arrowdown", { shift: true })] },
  { label: "Indent / outdent list item", chords: [{ key: "tab" }, { key: "tab", shift: true }] },
  { label: "Quote into chat", chords: [cmd("enter")] },
];

export function editorShortcutLabel(entry: EditorShortcut, mac: boolean = IS_MAC): string {
  return entry.chords.map((c) => shortcutLabel(c, mac)).join(entry.joiner ?? " / ");
}

// Whether Command/Control+K should be left to the focused element.
export function focusKeepsPaletteKey(target: Element | null, metaHeld: boolean): boolean {
  if (!target) return false;
  if ((target as HTMLElement).isContentEditable) return true;
  const tag = target.tagName;
  return (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") && !metaHeld;
}
