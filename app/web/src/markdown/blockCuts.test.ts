import { describe, expect, it } from "vitest";
import { SHORTEST_FIRST_PART_CHARS, SHORTEST_PART_CHARS, emptyScan, scanCuts, textParts } from "./blockCuts";

const para = (n: number) => `Paragraph ${n} with some words.\n\n`;

describe("cutting a long Markdown text into parts", () => {
  it.each([
    ["paragraphs are cut after their blank line", para(1) + para(2) + para(3), [30, 60]],
    ["a blank line inside a fenced block is not a cut", "```\ncode\n\nmore\n```\n\nAfter.\n", [20]],
    ["a tilde fence closes only on tildes", "~~~\na\n\n```\n\nb\n~~~\n\nEnd\n", [19]],
    ["an indented line after a blank one continues", "- item\n\n  more of it\n\nNext\n", [22]],
    ["a line not yet ended is not read", "One\n\nTwo", []],
    ["a backtick line with a backtick in its info string opens nothing", "``` js `x`\n\ntext\n", [12]],
    ["a fence is closed only by a line of fence characters and spaces", "```\n``` x\n```\t\n```~ \n\nEnd\n", [22]],
    ["a lone carriage return ends a line", "```\rx\r```\r\n\nEnd\n", [12]],
  ])("%s", (_name, text, cuts) => {
    expect(scanCuts(emptyScan(), text, 1).cuts).toEqual(cuts);
  });

  it("marks the parts that may hold a reference definition", () => {
    const scan = scanCuts(emptyScan(), "[r]: /u\n\nA [r]\n\nB\n\n> [q]: /q\n\nC\n", 1);
    expect(scan.partDefs).toEqual([true, false, false, true]);
  });

  it("parts keep every character in order and respect the shortest part", () => {
    const text = Array.from({ length: 40 }, (_, i) => para(i)).join("");
    const scan = scanCuts(emptyScan(), text, 100);
    expect(textParts(text, scan.cuts).join("")).toBe(text);
    for (const [i, cut] of scan.cuts.entries()) expect(cut - (scan.cuts[i - 1] ?? 0)).toBeGreaterThanOrEqual(100);
  });

  it("the first part is cut shorter than the parts after it", () => {
    const text = Array.from({ length: 2000 }, (_, i) => para(i)).join("");
    const { cuts } = scanCuts(emptyScan(), text);
    const lengths = cuts.map((cut, i) => cut - (cuts[i - 1] ?? 0));
    // Each part ends at the first paragraph's end past its shortest length.
    const paragraph = para(1000).length;
    expect(lengths[0]).toBeGreaterThanOrEqual(SHORTEST_FIRST_PART_CHARS);
    expect(lengths[0]).toBeLessThan(SHORTEST_FIRST_PART_CHARS + paragraph);
    expect(lengths.length).toBeGreaterThan(2);
    for (const length of lengths.slice(1)) {
      expect(length).toBeGreaterThanOrEqual(SHORTEST_PART_CHARS);
      expect(length).toBeLessThan(SHORTEST_PART_CHARS + paragraph);
    }
    expect(textParts(text, cuts).join("")).toBe(text);
  });

  it("a text scanned as it grows gets the cuts of the whole", () => {
    const text = "Intro\n\n```js\nconst a = 1;\n\nconst b = 2;\n```\n\n" + para(1) + "  indented\n\n" + para(2);
    let scan = emptyScan();
    for (let end = 0; end <= text.length; end += 3) scan = scanCuts(scan, text.slice(0, end), 1);
    scan = scanCuts(scan, text, 1);
    expect(scan.cuts).toEqual(scanCuts(emptyScan(), text, 1).cuts);
  });

  it("a text that is not an extension of the scanned one is scanned again", () => {
    const first = scanCuts(emptyScan(), para(1) + para(2), 1);
    expect(scanCuts(first, "```\n\nx\n", 1).cuts).toEqual([]);
  });
});
