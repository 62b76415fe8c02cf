import { describe, expect, it } from "vitest";
import {
  EDITOR_SHORTCUTS,
  editorChordCommand,
  editorShortcutLabel,
  GLOBAL_SHORTCUTS,
  matchShortcut,
  shortcutLabel,
} from "./shortcuts";

const key = (k: string, mods: Partial<{ meta: boolean; ctrl: boolean; alt: boolean; shift: boolean }> = {}) => ({
  key: k,
  metaKey: !!mods.meta,
  ctrlKey: !!mods.ctrl,
  altKey: !!mods.alt,
  shiftKey: !!mods.shift,
});

describe("matchShortcut", () => {
  it.each([
    [key("p", { meta: true }), "quickOpen"],
    [key("p", { ctrl: true }), "quickOpen"],
    [key("P", { meta: true }), "quickOpen"],
    [key("p", { meta: true, ctrl: true }), undefined],
    [key("p"), undefined],
    [key("n", { meta: true }), "newChat"],
    [key("N", { meta: true, shift: true }), "newFile"],
    [key("n", { meta: true, ctrl: true }), "newFolder"],
    [key("\\", { ctrl: true }), "toggleSidebar"],
    [key("|", { meta: true, shift: true }), "toggleChat"],
    [key("\\", { meta: true, shift: true }), "toggleChat"],
    [key("|", { meta: true }), undefined],
    [key(",", { meta: true }), "openSettings"],
    [key("t", { meta: true, alt: true }), undefined],
    [key("w", { ctrl: true }), "closeTab"],
  ])("%j → %s", (event, id) => expect(matchShortcut(event)).toBe(id));
});

describe("shortcutLabel", () => {
  it.each([
    [{ key: "p", meta: true }, "⌘P", "Ctrl+P"],
    [{ key: "k", meta: true }, "⌘K", "Ctrl+K"],
    [{ key: "\\", meta: true, shift: true }, "⌘⇧\\", "Ctrl+Shift+\\"],
    [{ key: "n", meta: true, ctrl: true }, "⌘⌃N", "Ctrl+Super+N"],
    [{ key: " ", alt: true }, "⌥Space", "Alt+Space"],
    [{ key: "ArrowUp", meta: true, shift: true }, "⌘⇧↑", "Ctrl+Shift+↑"],
    [{ key: "Enter", meta: true }, "⌘↵", "Ctrl+↵"],
    [{ key: "escape" }, "Esc", "Esc"],
    [{ key: "Backspace" }, "⌫", "⌫"],
    [{ key: "PageDown" }, "PageDown", "PageDown"],
  ])("%j → %s / %s", (chord, mac, linux) => {
    expect(shortcutLabel(chord, true)).toBe(mac);
    expect(shortcutLabel(chord, false)).toBe(linux);
  });

  it("labels every global shortcut", () => {
    expect(GLOBAL_SHORTCUTS.map((s) => shortcutLabel(s.chord, true))).toEqual([
      "⌘P",
      "⌘T",
      "⌘W",
      "⌘N",
      "⌘⇧N",
      "⌘⌃N",
      "⌘\\",
      "⌘⇧\\",
      "⌘,",
    ]);
  });

  it.each([
    ["Redo", "⌘Y / ⌘⇧Z", "Ctrl+Y / Ctrl+Shift+Z"],
    ["Heading 1–6", "⌘⌥1–⌘⌥6", "Ctrl+Alt+1–Ctrl+Alt+6"],
    ["Zoom in / out", "⌘= / ⌘⇧+ / ⌘- / ⌘⇧-", "Ctrl+= / Ctrl+Shift++ / Ctrl+- / Ctrl+Shift+-"],
    ["Indent / outdent list item", "Tab / ⇧Tab", "Tab / Shift+Tab"],
    ["Quote into chat", "⌘↵", "Ctrl+↵"],
  ])("editor entry %s", (label, mac, linux) => {
    const entry = EDITOR_SHORTCUTS.find((e) => e.label === label)!;
    expect(editorShortcutLabel(entry, true)).toBe(mac);
    expect(editorShortcutLabel(entry, false)).toBe(linux);
  });
});

describe("editorChordCommand", () => {
  it.each([
    [
      { key: "b", meta: true },
      { kind: "inline", mark: "bold" },
    ],
    [
      { key: "B", ctrl: true },
      { kind: "inline", mark: "bold" },
    ],
    [{ key: "z", meta: true }, { kind: "undo" }],
    [{ key: "z", meta: true, shift: true }, { kind: "redo" }],
    [{ key: "Enter", meta: true }, { kind: "quote" }],
    [
      { key: "_", meta: true, shift: true },
      { kind: "zoom", direction: "out" },
    ],
    [
      { key: "x", meta: true, shift: true },
      { kind: "inline", mark: "strikeThrough" },
    ],
    [
      { key: "9", meta: true, shift: true },
      { kind: "blockStyle", style: "task" },
    ],
    [
      { key: "5", meta: true, shift: true },
      { kind: "blockStyle", style: "bullet" },
    ],
    [
      { key: "7", meta: true, shift: true },
      { kind: "blockStyle", style: "ordered" },
    ],
    [
      { key: "ArrowDown", meta: true, shift: true },
      { kind: "moveBlock", direction: "down" },
    ],
    [
      { key: "0", meta: true, alt: true },
      { kind: "blockStyle", style: "paragraph" },
    ],
    [
      { key: "4", meta: true, alt: true },
      { kind: "blockStyle", style: "heading:4" },
    ],
    [{ key: "7", meta: true, alt: true }, undefined],
    [{ key: "b", meta: true, alt: true, shift: true }, undefined],
    [{ key: "t", meta: true }, undefined],
    [{ key: "b" }, undefined],
  ])("%j", (chord, command) => expect(editorChordCommand(chord)).toEqual(command));
});
