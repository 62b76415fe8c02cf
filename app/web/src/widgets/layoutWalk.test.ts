import { describe, expect, it } from "vitest";
import type { LayoutNode } from "../bridge/coreMethods";
import { findPlacements, isWidgetNode, widgetLabel } from "./layoutWalk";

const node = (id: string, kind: string, props?: unknown, children?: LayoutNode[]): LayoutNode => ({
  id,
  kind,
  props,
  children,
});

describe("the layout walk", () => {
  it("finds widget nodes with their JSON Pointers, in document order, without entering widgets", () => {
    const root = node("root", "app", null, [
      node("pane", "pane", { title: "Today" }, [node("cal", "calendar_tile", { start: "Today" })]),
      node("side", "section", null, [
        node("empty", "row"),
        node("c", "counter", null, [node("inner", "list")]),
        node("w", "weather"),
      ]),
    ]);
    expect(findPlacements(root).map((p) => [p.node.id, p.path])).toEqual([
      ["cal", "/root/children/0/children/0"],
      ["c", "/root/children/1/children/1"],
      ["w", "/root/children/1/children/2"],
    ]);
  });

  it.each([
    ["a known widget kind with children", node("a", "list", null, [node("b", "x")]), true],
    ["an unknown leaf", node("a", "weather"), true],
    ["an unknown kind with children", node("a", "pane", null, [node("b", "list")]), false],
    ["a container leaf", node("a", "section", null, []), false],
    ["a container leaf without children member", node("a", "dashboard"), false],
  ])("%s is a widget node: %s", (_name, n, expected) => {
    expect(isWidgetNode(n)).toBe(expected);
  });

  it("gives nothing for a missing root or a malformed child", () => {
    expect(findPlacements(null)).toEqual([]);
    const root = node("root", "app", null, [null as unknown as LayoutNode, node("k", "clock")]);
    expect(findPlacements(root).map((p) => p.path)).toEqual(["/root/children/1"]);
  });
});

describe("placements", () => {
  it("stacks unpositioned widgets at x 16 and y 16, 116, 216; stored entries win", () => {
    const root = node("root", "app", null, [
      node("a", "counter"),
      node("b", "list", {}),
      node("c", "clock", { _x: "40" }),
      node("d", "pie", { _x: 300, _y: 20, _w: 400, _h: 90, _hidden: true }),
      node("e", "pie", { _hidden: "true", _w: "400" }),
    ]);
    const got = findPlacements(root).map(({ x, y, width, height, hidden }) => ({ x, y, width, height, hidden }));
    expect(got).toEqual([
      { x: 16, y: 16, width: undefined, height: undefined, hidden: false },
      { x: 16, y: 116, width: undefined, height: undefined, hidden: false },
      { x: 16, y: 216, width: undefined, height: undefined, hidden: false },
      { x: 300, y: 20, width: 400, height: 90, hidden: true },
      { x: 16, y: 416, width: undefined, height: undefined, hidden: false },
    ]);
  });

  it.each([
    [node("a", "line_chart", { title: "" }), "line chart"],
    [node("a", "line_chart", { title: 7 }), "line chart"],
    [node("a", "counter", { title: "Open tasks" }), "Open tasks"],
    [node("a", "code_mode", { title: "" }), "Custom widget"],
    [node("a", "code_mode", { title: "Orbit" }), "Orbit"],
    [node("a", "markdown_blob"), "markdown blob"],
    [node("a", "some_new_kind", []), "some new kind"],
  ])("%o is labelled %s", (n, label) => {
    expect(widgetLabel(n)).toBe(label);
  });
});
