import { describe, expect, it } from "vitest";
import { blockMarkerShortcut, blockPrefixOf, enterAction, isImageAddress, pastedImageName } from "./editorRules";
import type { DocBlock } from "../markdown/docModel";

describe("blockPrefixOf", () => {
  it.each<[string, DocBlock | null, number]>([
    ["## Title", { type: "heading", level: 2, text: "Title" }, 3],
    ["####### no", null, 0],
    ["#no", null, 0],
    ["- [x] done", { type: "task", checked: true, text: "done", depth: 0 }, 6],
    ["* [ ] open", { type: "task", checked: false, text: "open", depth: 0 }, 6],
    ["+ item", { type: "bullet", text: "item", depth: 0 }, 2],
    ["12. twelve", { type: "ordered", number: 12, text: "twelve", depth: 0 }, 4],
    ["i. roman", { type: "ordered", number: 1, text: "roman", depth: 0 }, 3],
    [">quoted", { type: "quote", text: "quoted" }, 1],
    ["> quoted", { type: "quote", text: "quoted" }, 2],
    ["plain - text", null, 0],
    ["-no", null, 0],
  ])("%j", (text, block, length) => {
    const found = blockPrefixOf(text);
    expect(found?.block ?? null).toEqual(block);
    if (found) expect(found.length).toBe(length);
  });
});

describe("blockMarkerShortcut", () => {
  it.each<[string, " " | "Enter", DocBlock | null, boolean]>([
    ["##", " ", { type: "heading", level: 2, text: "" }, false],
    [" - ", " ", { type: "bullet", text: "", depth: 0 }, false],
    ["3.", " ", { type: "ordered", number: 3, text: "", depth: 0 }, false],
    ["A.", " ", { type: "ordered", number: 1, text: "", depth: 0 }, false],
    ["[]", " ", { type: "task", checked: false, text: "", depth: 0 }, false],
    ["[X]", " ", { type: "task", checked: true, text: "", depth: 0 }, false],
    ['"', " ", { type: "quote", text: "" }, false],
    ["```py", "Enter", { type: "code", lang: "py", text: "" }, false],
    ["___", "Enter", { type: "divider" }, true],
    ["```py", " ", null, false],
    ["##", "Enter", null, false],
    ["- x", " ", null, false],
  ])("%j then %j", (text, key, block, paragraphAfter) => {
    const found = blockMarkerShortcut(text, key);
    expect(found?.block ?? null).toEqual(block);
    if (found) expect(found.paragraphAfter).toBe(paragraphAfter);
  });
});

describe("enterAction", () => {
  const bullet = (text: string, depth: number): DocBlock => ({ type: "bullet", text, depth });
  it.each<[string, DocBlock, number, ReturnType<typeof enterAction>]>([
    ["empty bullet at depth 2 outdents", bullet("", 2), 0, { kind: "replace", block: bullet("", 1) }],
    [
      "empty bullet at depth 0 leaves the list",
      bullet(" ", 0),
      0,
      { kind: "replace", block: { type: "paragraph", text: "" } },
    ],
    [
      "numbered item 3 continues with 4",
      { type: "ordered", number: 3, text: "abcd", depth: 1 },
      2,
      { kind: "split", block: { type: "ordered", number: 4, text: "", depth: 1 } },
    ],
    [
      "a done task continues unchecked",
      { type: "task", checked: true, text: "x", depth: 0 },
      1,
      { kind: "split", block: { type: "task", checked: false, text: "", depth: 0 } },
    ],
    ["blank paragraph", { type: "paragraph", text: "" }, 0, { kind: "paragraphBelow" }],
    ["caret at the start", { type: "heading", level: 1, text: "abc" }, 0, { kind: "paragraphAbove" }],
    [
      "heading split",
      { type: "heading", level: 1, text: "abc" },
      1,
      { kind: "split", block: { type: "paragraph", text: "" } },
    ],
    ["caret at the end", { type: "quote", text: "abc" }, 3, { kind: "paragraphBelow" }],
    ["math is never split", { type: "math", text: "abc" }, 1, { kind: "paragraphBelow" }],
    ["toggle summary", { type: "toggle", summary: "s", open: true, children: [] }, 1, { kind: "paragraphAfterToggle" }],
  ])("%s", (_name, block, offset, action) => {
    const text = "text" in block ? block.text : block.type === "toggle" ? block.summary : "";
    expect(enterAction(block, text, offset)).toEqual(action);
  });
});

describe("pastedImageName", () => {
  const hash = new Uint8Array([0xde, 0xad, 0x0b, 0xef, 0x99]);
  it.each([
    ["image.png", "image/png", "image-dead0bef.png"],
    ["My Screen Shot (2).PNG", "image/png", "my-screen-shot-2-dead0bef.png"],
    ["../../etc/passwd", "image/jpeg", "pasted-image-dead0bef.jpg"],
    ["..\\..\\x.png", "image/png", "x-dead0bef.png"],
    ["", "image/webp", "pasted-image-dead0bef.webp"],
    ["photo.j p g", "image/heic", "photo-dead0bef.heic"],
    ["photo", "application/x-unknown", "photo-dead0bef.png"],
    ["a.tar.gz", "image/png", "a.tar-dead0bef.gz"],
  ])("%j (%s)", (file, type, name) => {
    const made = pastedImageName(file, type, hash);
    expect(made).toBe(name);
    expect(made).toMatch(/^[a-z0-9_][a-z0-9_.-]*$/);
  });
});

describe("isImageAddress", () => {
  it.each([
    ["https://x.org/a.PNG?size=2", true],
    ["http://x.org/a.svg", true],
    ["data:image/png;base64,AAAA", true],
    ["https://x.org/a.png and more", false],
    ["ftp://x.org/a.png", false],
    ["https://x.org/page", false],
  ])("%j", (text, yes) => expect(isImageAddress(text)).toBe(yes));
});
