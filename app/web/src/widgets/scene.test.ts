import { describe, expect, it } from "vitest";
import { sceneBounds, sceneOps } from "./scene";

describe("scene bounds", () => {
  it.each([
    ["no ops", [], { x: 0, y: 0, width: 100, height: 100 }],
    ["text 'Hi' at (10, 20) size 10", [{ op: "text", x: 10, y: 20, text: "Hi", size: 10 }], [10, 10, 22.4, 22.5]],
    ["text at the default size 6", [{ op: "text", x: 0, y: 6, text: "abc" }], [0, 0, 11.16, 7.5]],
    ["a rect", [{ op: "rect", x: 5, y: 5, w: 20, h: 10 }], [5, 5, 25, 15]],
    ["a circle", [{ op: "circle", cx: 10, cy: 10, r: 5 }], [5, 5, 15, 15]],
    ["a line backwards", [{ op: "line", x1: 30, y1: 40, x2: 10, y2: 0 }], [10, 0, 30, 40]],
    [
      "several ops",
      [
        { op: "rect", x: 0, y: 0, w: 320, h: 180 },
        { op: "circle", cx: 300, cy: 170, r: 40 },
      ],
      [0, 0, 340, 210],
    ],
    [
      "a single point is at least 1 × 1",
      [{ op: "line", x1: 3, y1: 3, x2: 3, y2: 3 }],
      { x: 3, y: 3, width: 1, height: 1 },
    ],
    [
      "points with a non-finite coordinate are skipped",
      [
        { op: "rect", x: "1", y: 0, w: 2, h: 2 },
        { op: "line", x1: Infinity, y1: 0, x2: 4, y2: 8 },
      ],
      { x: 4, y: 8, width: 1, height: 1 },
    ],
    [
      "unknown ops and non-objects count for nothing",
      [{ op: "arc", x: 1 }, null, 3],
      { x: 0, y: 0, width: 100, height: 100 },
    ],
  ])("%s", (_name, ops, expected) => {
    const box = sceneBounds(ops);
    if (Array.isArray(expected)) {
      const [x0, y0, x1, y1] = expected;
      expect(box.x).toBeCloseTo(x0);
      expect(box.y).toBeCloseTo(y0);
      expect(box.x + box.width).toBeCloseTo(x1);
      expect(box.y + box.height).toBeCloseTo(y1);
    } else {
      expect(box).toEqual(expected);
    }
  });

  it.each([
    [{ ops: [{ op: "rect" }] }, 1],
    [{ ops: "x" }, 0],
    [{}, 0],
    [null, 0],
    ["scene", 0],
  ])("the ops of %o number %d", (scene, count) => {
    expect(sceneOps(scene)).toHaveLength(count);
  });
});
