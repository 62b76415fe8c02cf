import { describe, expect, it } from "vitest";
import { editorChordCommand, GLOBAL_SHORTCUTS, matchShortcut, shortcutLabel } from "./shortcuts";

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
    [{ key: "p", meta: true }, "⌘P"],
    [{ key: "\\", meta: true, shift: true }, "⌘⇧\\"],
    [{ key: "n", meta: true, ctrl: true }, "⌘⌃N"],
    [{ key: " ", alt: true }, "⌥Space"],
    [{ key: "ArrowUp", meta: true, shift: true }, "⌘⇧↑"],
    [{ key: "Enter", meta: true }, "⌘↵"],
    [{ key: "escape" }, "Esc"],
    [{ key: "Backspace" }, "⌫"],
    [{ key: "PageDown" }, "PageDown"],
  ])("%j → %s", (chord, label) => expect(shortcutLabel(chord)).toBe(label));

  it("labels every global shortcut", () => {
    expect(GLOBAL_SHORTCUTS.map((s) => shortcutLabel(s.chord))).toEqual([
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
