import { describe, expect, it } from "vitest";
import { barShares, barTooltip, linePoints, pieGradient, pieSlices, progressPercent, trendMark } from "./chartMath";

describe("line chart points", () => {
  it.each([
    [[], []],
    [[5], [[0, 0]]],
    [
      [0, 5, 10],
      [
        [0, 80],
        [100, 40],
        [200, 0],
      ],
    ],
    // The low end is at most 0 and the high end at least 1.
    [
      [0.5, 0.25],
      [
        [0, 40],
        [200, 60],
      ],
    ],
    [
      [-10, 10],
      [
        [0, 80],
        [200, 0],
      ],
    ],
    // Non-numbers count as 0.
    [
      ["x", 2, null],
      [
        [0, 80],
        [100, 0],
        [200, 80],
      ],
    ],
    // All zero: a zero range counts as 1.
    [
      [0, 0],
      [
        [0, 80],
        [200, 80],
      ],
    ],
  ])("%o gives %o", (values, points) => {
    expect(linePoints(values)).toEqual(points);
  });
});

describe("bars, slices, progress and trend", () => {
  it.each([
    [
      [2, 4, 1],
      [0.5, 1, 0.25],
    ],
    [
      [0.5, 0.25],
      [0.5, 0.25],
    ],
    [
      ["a", 3],
      [0, 1],
    ],
  ])("bars of %o have heights %o", (values, shares) => {
    expect(barShares(values)).toEqual(shares);
  });

  it("names a bar by its category and value", () => {
    expect(barTooltip(["Mon", 7], 0, 3)).toBe("Mon: 3");
    expect(barTooltip(["Mon", 7], 1, 4)).toBe(": 4");
    expect(barTooltip([], 5, 2.5)).toBe(": 2.5");
  });

  it("shares the pie by value, numbers or objects' values, others 0", () => {
    const slices = pieSlices([1, { value: 3 }, "x", { label: "y" }]);
    expect(slices.map((s) => [s.from, s.to])).toEqual([
      [0, 90],
      [90, 360],
      [360, 360],
      [360, 360],
    ]);
    expect(slices.map((s) => s.colour)).toEqual([
      "hsl(0, 65%, 55%)",
      "hsl(67, 65%, 55%)",
      "hsl(134, 65%, 55%)",
      "hsl(201, 65%, 55%)",
    ]);
    expect(pieSlices([0, 0]).map((s) => s.to)).toEqual([0, 0]);
    expect(pieGradient([1, 1])).toBe("conic-gradient(hsl(0, 65%, 55%) 0deg 180deg, hsl(67, 65%, 55%) 180deg 360deg)");
  });

  it.each([
    [0.5, undefined, 50],
    [3, 4, 75],
    [1, 3, 33],
    [2, 0, 100],
    [-1, 10, 0],
    [15, 10, 100],
    ["7", 10, 0],
    [0.456, "x", 46],
  ])("progress %o of %o fills %d percent", (value, max, percent) => {
    expect(progressPercent(value, max)).toBe(percent);
  });

  it.each([
    ["up", "▲"],
    ["down", "▼"],
    ["UP", ""],
    [undefined, ""],
  ])("trend %o is marked %o", (trend, mark) => {
    expect(trendMark(trend)).toBe(mark);
  });
});
