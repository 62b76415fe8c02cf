import { describe, expect, it } from "vitest";
import {
  MAX_FRAME_POINTS,
  countCodePoints,
  fadeOpacities,
  offsetOfPoints,
  revealSpeed,
  revealStep,
} from "./streamingReveal";
import { TextChunks } from "../markdown/textChunks";

describe("streaming reveal", () => {
  it("reveals a large backlog quickly and a small one at the floor speed", () => {
    expect(revealSpeed(0, 909)).toBeCloseTo(6492.86, 1);
    expect(revealSpeed(906, 909)).toBe(90);
  });

  it.each([
    [0, 909, 16, 909 * (16 / 140)],
    [0, 909, 500, 909 * (64 / 140)],
    [0, 909, -5, 0],
    [906, 912, 1000, 906 + 90 * 0.064],
    [908.99, 909, 64, 909],
    [0, 1e6, 16, MAX_FRAME_POINTS],
    [500, 1e7, 64, 500 + MAX_FRAME_POINTS],
  ])("step from %d to %d over %d ms", (position, target, dt, expected) => {
    expect(revealStep(position, target, dt)).toBeCloseTo(expected, 5);
  });

  it("fades at most the last nine characters, the newest faintest", () => {
    const fades = fadeOpacities(20, 20);
    expect(fades.length).toBe(9);
    expect(fades[8]).toBeCloseTo(0.12, 5);
    for (let i = 1; i < fades.length; i++) expect(fades[i]).toBeLessThan(fades[i - 1]);
    expect(fades[0]).toBeCloseTo(0.12 + 0.88 * (1 - (1 - 8 / 9) ** 2), 5);
    expect(fadeOpacities(3, 3).length).toBe(3);
    expect(fadeOpacities(0, 0)).toEqual([]);
  });
});

describe("counting a growing text's code points", () => {
  it.each([
    ["plain text", "abc", "abcdef"],
    ["a pair cut between two counts", "a\ud83d", "a\ud83d\ude00b"],
    ["lone surrogates count one each", "\ude00x", "\ude00x\ud83d"],
    ["a text that is not an extension", "abc", "xy\ud83d\ude00"],
  ])("%s", (_name, before, after) => {
    const counted = countCodePoints(countCodePoints({ text: "", count: 0 }, before), after);
    expect(counted.count).toBe(Array.from(after).length);
  });

  it("the offset of a code point matches splitting the text, walking either way from any known one", () => {
    const text = "a\ud83d\ude00bc\ud83d\ude01";
    const points = Array.from(text);
    for (let from = 0; from <= points.length; from++) {
      const known = { points: from, offset: points.slice(0, from).join("").length };
      for (let n = 0; n <= points.length; n++) {
        const found = offsetOfPoints(text, known, n);
        expect(found.points).toBe(n);
        expect(text.slice(0, found.offset)).toBe(points.slice(0, n).join(""));
      }
    }
  });

  it("an offset taken before a pair's low half arrived walks on past the whole pair", () => {
    const before = offsetOfPoints("ab\ud83d", { points: 0, offset: 0 }, 3);
    expect(before).toEqual({ points: 3, offset: 3 });
    const text = "ab\ud83d\ude00cd";
    expect(offsetOfPoints(text, before, 4)).toEqual({ points: 4, offset: 5 });
    expect(offsetOfPoints(text, before, 3)).toEqual({ points: 3, offset: 4 });
  });
});

describe("counting a text that streams in as chunks", () => {
  it("counts and walks its code points as the joined text, a pair cut between two chunks counted once", () => {
    const deltas = ["a\ud83d", "\ude00b", "", "c\ud83d", "\ude01d"];
    let text = TextChunks.of();
    let counted = countCodePoints({ text: "", count: 0 }, text);
    let shown = { points: 0, offset: 0 };
    for (const delta of deltas) {
      text = text.append(delta);
      counted = countCodePoints(counted, text);
      const whole = text.toString();
      expect(counted.count).toBe(Array.from(whole).length);
      expect(counted.extended).toBe(true);
      shown = offsetOfPoints(text, shown, counted.count);
      expect(shown).toEqual(offsetOfPoints(whole, { points: 0, offset: 0 }, counted.count));
    }
    // A text that starts over is counted again from its start.
    expect(countCodePoints(counted, TextChunks.of("xyz"))).toMatchObject({ count: 3, extended: false });
  });
});
