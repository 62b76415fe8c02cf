import { describe, expect, it } from "vitest";
import type { LayoutNode } from "../bridge/coreMethods";
import { findPlacements } from "./layoutWalk";
import { homeSlot } from "./widgetHome";

const chatHome = { left: 900, top: 76, bottom: 600 };

describe("the widgets' home slots", () => {
  // 600 - 76 leaves room for four frames of 150 pixels stepped by 100.
  it.each([
    [0, { x: 900, y: 76 }],
    [1, { x: 900, y: 176 }],
    [3, { x: 900, y: 376 }],
    [4, { x: 924, y: 76 }],
    [9, { x: 948, y: 176 }],
  ])("widget %i lands at %o", (n, slot) => {
    expect(homeSlot(chatHome, n)).toEqual(slot);
  });

  it.each([
    ["shorter than one frame", { left: 10, top: 100, bottom: 120 }, [100, 100, 100]],
    ["exactly one frame high", { left: 10, top: 100, bottom: 250 }, [100, 100, 100]],
    ["two frames high", { left: 10, top: 100, bottom: 350 }, [100, 200, 100]],
  ])("a home %s still gives every widget a slot inside it", (_name, home, tops) => {
    expect([0, 1, 2].map((n) => homeSlot(home, n).y)).toEqual(tops);
  });

  it("places widgets without a stored place in the home; stored places win", () => {
    const root: LayoutNode = {
      id: "root",
      kind: "app",
      children: [
        { id: "a", kind: "calendar_tile", props: { start: "today" } },
        { id: "b", kind: "counter", props: { _x: 30, _y: 40 } },
        { id: "c", kind: "clock", props: { _y: 500 } },
      ],
    };
    expect(findPlacements(root, chatHome).map(({ x, y }) => [x, y])).toEqual([
      [900, 76],
      [30, 40],
      [900, 500],
    ]);
  });
});
