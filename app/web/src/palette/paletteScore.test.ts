import { describe, expect, it } from "vitest";
import { paletteScore, rankCommands, relativeTime } from "./paletteScore";

describe("paletteScore", () => {
  it.each([
    ["open", "open settings", 1500],
    ["set", "open settings", 1000 - 5 + 250],
    ["ting", "open settings", 1000 - 8],
    // g·o· ·t·o· ·w then o,r,k,s: three gaps after the first match
    ["ws", "go to workspace", 197],
    ["gw", "go to workspace", 200 - 5],
    ["zz", "go to workspace", null],
    ["ow", "go to workspace", 200 - 4],
  ])("%j in %j", (q, text, score) => expect(paletteScore(q, text)).toBe(score));

  it("caps the gaps at 199", () => {
    expect(paletteScore("ab", "a" + "x".repeat(500) + "b")).toBe(1);
  });
});

describe("rankCommands", () => {
  const commands = [
    { id: "home", title: "Go to Home", keywords: "dashboard start" },
    { id: "workspace", title: "Go to Workspace", keywords: "files editor work" },
    { id: "settings", title: "Open settings", keywords: "preferences config" },
    { id: "reset", title: "Reset layout", keywords: "clear presets" },
    { id: "sharp", title: "Sharpen", keywords: "" },
  ];
  const ids = (q: string) => rankCommands(commands, q).map((c) => c.id);
  it.each([
    ["", ["home", "workspace", "settings", "reset", "sharp"]],
    ["   ", ["home", "workspace", "settings", "reset", "sharp"]],
    // the title's substring outranks a keyword-only match (1500 − 50)
    ["set", ["settings", "reset", "workspace"]],
    ["SET", ["settings", "reset", "workspace"]],
    // subsequence matches rank below substrings; equal scores keep list order
    ["ws", ["workspace"]],
    ["go to", ["home", "workspace"]],
    ["qqq", []],
  ])("%j", (q, expected) => expect(ids(q)).toEqual(expected));

  it("a substring match ranks above a subsequence match", () => {
    const list = [{ title: "w x x s", keywords: undefined }, { title: "news" }];
    expect(rankCommands(list, "ws").map((c) => c.title)).toEqual(["news", "w x x s"]);
  });
});

describe("relativeTime", () => {
  const now = 10_000_000_000;
  it.each([
    [now - 20_000, "just now"],
    [now - 30_000, "1m ago"],
    [now - 5 * 60_000, "5m ago"],
    [now - 90 * 60_000, "2h ago"],
    [now - 36 * 3600_000, "2d ago"],
    [now + 60_000, "just now"],
    [null, ""],
    [undefined, ""],
  ])("%j", (ms, text) => expect(relativeTime(ms, now)).toBe(text));
});
