import { describe, expect, it } from "vitest";
import {
  blockDropGap,
  blockStyleOf,
  canTurnInto,
  dateTriggerBefore,
  indexAfterDrop,
  localDateText,
  nthDateToken,
  slashMenuMatches,
  slashOpensAt,
  slashQuery,
  SLASH_MENU_ITEMS,
} from "./menuRules";

describe("the / menu's filter over labels and keywords", () => {
  it.each([
    ["tab", ["table"]],
    ["TAB", ["table"]],
    ["xyz", []],
    ["h1", ["heading-1", "toggle-heading-1"]],
    ["todo", ["task"]],
    ["list", ["bullet", "ordered", "task", "toggle"]],
    ["fence", ["code"]],
    ["katex", ["math"]],
    ["hr", ["divider"]],
  ])("%s gives %j", (query, ids) => {
    expect(slashMenuMatches(query).map((item) => item.id)).toEqual(ids);
  });

  it("lists every entry, in order, for an empty query", () => {
    expect(slashMenuMatches("").map((item) => item.id)).toEqual(SLASH_MENU_ITEMS.map((item) => item.id));
  });
});

describe("the / menu's query", () => {
  it.each([
    ["/ta", 0, 3, "ta"],
    ["a /", 2, 3, ""],
    ["/ta b", 0, 5, null],
    ["ta", 0, 2, null],
    ["/ta", 0, 0, null],
  ])("%j with / at %d and the caret at %d gives %j", (text, slash, caret, query) => {
    expect(slashQuery(text, slash, caret)).toBe(query);
  });

  it.each([
    ["", 0, true],
    ["a ", 2, true],
    ["a", 1, false],
    ["http:", 5, false],
  ])("a / typed into %j at %d opens the menu: %s", (text, offset, opens) => {
    expect(slashOpensAt(text, offset)).toBe(opens);
  });
});

describe("the @date trigger", () => {
  it.each([
    ["@date", 5, true],
    ["on @date", 8, true],
    ["(@date", 6, true],
    ["x@date", 6, false],
    ["1@date", 6, false],
    ["@dat", 4, false],
    ["@date and", 5, true],
    ["@dates", 6, false],
  ])("%j with the caret at %d: %s", (text, caret, opens) => {
    expect(dateTriggerBefore(text, caret)).toBe(opens);
  });

  it.each([
    ["@date", 0, 0],
    ["a @date b @date", 1, 10],
    ["a @date", 1, -1],
  ])("the %d-th @date of %j", (text, n, at) => {
    expect(nthDateToken(text, n)).toBe(at);
  });

  it("writes local dates as YYYY-MM-DD", () => {
    expect(localDateText(new Date(2026, 0, 5))).toBe("2026-01-05");
    expect(localDateText(new Date(2026, 11, 31))).toBe("2026-12-31");
  });
});

describe("block styles", () => {
  it.each([
    ["heading", 2, "heading-2"],
    ["heading", 9, "heading-6"],
    ["task", undefined, "task"],
    ["callout", undefined, "callout"],
    ["code", undefined, "text"],
    ["table", undefined, "text"],
    [undefined, undefined, "text"],
  ])("a %s block (level %s) shows %s", (type, level, style) => {
    expect(blockStyleOf(type, level)).toBe(style);
  });

  it.each([
    ["paragraph", true],
    ["quote", true],
    ["ordered", true],
    ["code", false],
    ["toggle", false],
    ["table", false],
    ["divider", false],
  ])("turning %s into another style: %s", (type, allowed) => {
    expect(canTurnInto(type)).toBe(allowed);
  });
});

describe("the gap a dragged block drops into", () => {
  // Four blocks, middles at 10, 30, 50, 70.
  const middles = [10, 30, 50, 70];
  it.each([
    [3, 1, 0, 0],
    [1, 5, 0, 0],
    [0, 35, 2, 1],
    [0, 75, 4, 3],
    [2, 45, null, null],
    [2, 55, null, null],
    [1, 25, null, null],
  ])(
    "dragging block %d with the pointer at %d gives gap %j (index %j after the drop)",
    (dragged, pointer, gap, index) => {
      const found = blockDropGap(middles, pointer, dragged);
      expect(found).toBe(gap);
      if (found !== null) expect(indexAfterDrop(found, dragged)).toBe(index);
    },
  );
});
