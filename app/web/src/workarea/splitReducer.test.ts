import { describe, expect, it } from "vitest";
import { paneTabs, startSplit } from "./splitLayout";
import { NO_SPLIT, splitReducer, type SplitState } from "./splitReducer";

const split = (tabs: string[], current: string): SplitState => ({ layout: startSplit(tabs, current), plusPane: null });
const panes = (state: SplitState, tabs: string[]) =>
  state.layout === null ? null : state.layout.paneIds.map((p) => [p, paneTabs(state.layout!, tabs, p)]);

describe("split mode state", () => {
  it.each([
    ["a new tab goes to the pane whose + asked for it", "pane-0"],
    ["without a + it goes to the last pane", null],
  ])("%s, and the request is spent", (_name, plusPane) => {
    const before = ["a", "b", "c"];
    const state = splitReducer({ ...split(before, "c"), plusPane }, { type: "plus", pane: plusPane });
    const tabs = [...before, "d"];
    const next = splitReducer(state, { type: "follow", before, tabs, current: "d" });
    const expected = plusPane ?? "pane-1";
    expect(next.layout?.paneByTab.d).toBe(expected);
    expect(next.layout?.activeTab[expected]).toBe("d");
    expect(next.plusPane).toBeNull();
  });

  it("keeps the + request while no tab was added", () => {
    const before = ["a", "b", "c"];
    const state = splitReducer(split(before, "c"), { type: "plus", pane: "pane-0" });
    const next = splitReducer(state, { type: "follow", before, tabs: ["a", "c", "b"], current: "a" });
    expect(next.plusPane).toBe("pane-0");
    expect(next.layout?.activeTab["pane-0"]).toBe("a");
  });

  it("ends split mode when a pane loses its last tab", () => {
    const before = ["a", "b"];
    const next = splitReducer(split(before, "b"), { type: "follow", before, tabs: ["a"], current: "a" });
    expect(next.layout).toBeNull();
  });

  it("shows a selected tab in its own pane", () => {
    const tabs = ["a", "b", "c"];
    const next = splitReducer(split(tabs, "c"), { type: "select", key: "b" });
    expect(next.layout?.activeTab).toEqual({ "pane-0": "b", "pane-1": "c" });
    expect(panes(next, tabs)).toEqual([
      ["pane-0", ["a", "b"]],
      ["pane-1", ["c"]],
    ]);
  });

  it("leaves the state as it is when nothing changes, so nothing redraws", () => {
    const tabs = ["a", "b", "c"];
    const state = split(tabs, "c");
    expect(splitReducer(state, { type: "follow", before: tabs, tabs, current: "c" })).toBe(state);
    expect(splitReducer(state, { type: "set", layout: state.layout })).toBe(state);
    expect(splitReducer(state, { type: "plus", pane: null })).toBe(state);
    expect(splitReducer(NO_SPLIT, { type: "select", key: "a" })).toBe(NO_SPLIT);
    expect(splitReducer(NO_SPLIT, { type: "follow", before: [], tabs, current: "a" })).toBe(NO_SPLIT);
  });
});
