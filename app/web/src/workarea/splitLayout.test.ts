import { describe, expect, it } from "vitest";
import {
  closePane,
  moveTab,
  normaliseSplit,
  paneTabs,
  placeNewTabs,
  selectTab,
  splitAgain,
  startSplit,
} from "./splitLayout";

const panes = (layout: ReturnType<typeof startSplit>, tabs: string[]) =>
  layout === null ? null : layout.paneIds.map((p) => [p, paneTabs(layout, tabs, p), layout.activeTab[p]]);

describe("split panes", () => {
  it.each([
    [
      "the current tab goes right, the left shows the first other",
      ["a", "b", "c"],
      "b",
      [
        ["pane-0", ["a", "c"], "a"],
        ["pane-1", ["b"], "b"],
      ],
    ],
    [
      "the left prefers a tab of the same surface",
      ["editor:/x", "browser:1", "browser:2"],
      "browser:2",
      [
        ["pane-0", ["editor:/x", "browser:1"], "browser:1"],
        ["pane-1", ["browser:2"], "browser:2"],
      ],
    ],
    ["one tab cannot split", ["a"], "a", null],
    ["a missing tab cannot split", ["a", "b"], "z", null],
  ])("starting: %s", (_name, tabs, current, expected) => {
    expect(panes(startSplit(tabs, current), tabs)).toEqual(expected);
  });

  it("splits again into a new pane at the right, counting on", () => {
    const tabs = ["a", "b", "c"];
    const first = startSplit(tabs, "c")!;
    const again = splitAgain(first, tabs, "a");
    expect(panes(again, tabs)).toEqual([
      ["pane-0", ["b"], "b"],
      ["pane-1", ["c"], "c"],
      ["pane-2", ["a"], "a"],
    ]);
    expect(again.nextPaneId).toBe(3);
    // a pane of one tab is not split
    expect(splitAgain(again, tabs, "a")).toBe(again);
  });

  it("closing the middle of three hands its tabs to the right; closing one of two ends split mode", () => {
    const tabs = ["a", "b", "c", "d"];
    const three = splitAgain(startSplit(tabs, "c")!, tabs, "d");
    expect(panes(three, tabs)).toEqual([
      ["pane-0", ["a", "b"], "a"],
      ["pane-1", ["c"], "c"],
      ["pane-2", ["d"], "d"],
    ]);
    const closed = closePane(three, tabs, "pane-1");
    expect(panes(closed.layout, tabs)).toEqual([
      ["pane-0", ["a", "b"], "a"],
      ["pane-2", ["c", "d"], "d"],
    ]);
    expect(closed.select).toBe("d");
    const last = closePane(closed.layout!, tabs, "pane-2");
    expect(last).toEqual({ layout: null, select: "a" });
  });

  it("moves a dragged tab to another pane and shows it there; the old pane shows its first other", () => {
    const tabs = ["a", "b", "c"];
    const layout = selectTab(startSplit(tabs, "c")!, "b");
    const moved = moveTab(layout, tabs, "b", "pane-1");
    expect(panes(moved, tabs)).toEqual([
      ["pane-0", ["a"], "a"],
      ["pane-1", ["b", "c"], "b"],
    ]);
    // the last tab of a pane leaving it ends split mode
    expect(moveTab(moved!, tabs, "a", "pane-1")).toBeNull();
  });

  it.each([
    [
      "a new tab from a pane's + lands there and is shown",
      ["a", "b", "c"],
      ["a", "b", "c", "terminal:1"],
      "pane-0",
      [
        ["pane-0", ["a", "b", "terminal:1"], "terminal:1"],
        ["pane-1", ["c"], "c"],
      ],
    ],
    [
      "a renamed file keeps its pane and stays shown",
      ["a", "b", "c"],
      ["a", "b", "c2"],
      null,
      [
        ["pane-0", ["a", "b"], "a"],
        ["pane-1", ["c2"], "c2"],
      ],
    ],
    [
      "other new tabs go to the last pane, not shown",
      ["a", "b", "c"],
      ["a", "b", "c", "d", "e"],
      null,
      [
        ["pane-0", ["a", "b"], "a"],
        ["pane-1", ["c", "d", "e"], "c"],
      ],
    ],
    ["a pane left without tabs ends split mode", ["a", "b", "c"], ["a", "b"], null, null],
    [
      "a pane whose shown tab went shows its first",
      ["a", "b", "c"],
      ["b", "c"],
      null,
      [
        ["pane-0", ["b"], "b"],
        ["pane-1", ["c"], "c"],
      ],
    ],
  ])("after the tab list changed: %s", (_name, before, after, plus, expected) => {
    const layout = startSplit(before, "c")!;
    expect(panes(placeNewTabs(layout, before, after, plus), after)).toEqual(expected);
  });

  it("normalising drops empty panes and mends shown tabs", () => {
    const tabs = ["a", "b", "c"];
    const layout = {
      paneIds: ["pane-0", "pane-1", "pane-2"],
      paneByTab: { a: "pane-0", b: "pane-2", c: "pane-2" },
      activeTab: { "pane-0": "z", "pane-1": null, "pane-2": "c" },
      nextPaneId: 3,
    };
    expect(panes(normaliseSplit(layout, tabs), tabs)).toEqual([
      ["pane-0", ["a"], "a"],
      ["pane-2", ["b", "c"], "c"],
    ]);
  });
});
