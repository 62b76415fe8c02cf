import { describe, expect, it } from "vitest";
import { findPlacements } from "./layoutWalk";
import { deleteChange, hideChange, moveChange, reopenChange, resizeChange } from "./layoutPatches";

const P = "/root/children/0";
const placementWith = (props: unknown) =>
  findPlacements({ id: "root", kind: "app", children: [{ id: "w", kind: "counter", props }] })[0];

const actions = [
  ["drag", (p: ReturnType<typeof placementWith>) => moveChange(p, 40.4, 99.6), "move widget", { _x: 40, _y: 100 }],
  [
    "resize",
    (p: ReturnType<typeof placementWith>) => resizeChange(p, 300.5, 120.2),
    "resize widget",
    { _w: 301, _h: 120 },
  ],
  ["hide", hideChange, "close widget", { _hidden: true }],
  ["reopen", reopenChange, "reopen widget", { _hidden: false }],
] as const;

const members = (values: Record<string, unknown>) =>
  Object.entries(values).map(([key, value]) => ({ op: "add", path: `${P}/props/${key}`, value }));

describe("the patch of each user action", () => {
  it.each(actions)("%s on a widget with props adds the members under props", (_name, make, reason, values) => {
    expect(make(placementWith({ title: "t" }))).toEqual({ reason, patch: members(values) });
  });

  it.each(actions)("%s on a widget without props first adds props as {}", (_name, make, reason, values) => {
    const expected = { reason, patch: [{ op: "add", path: `${P}/props`, value: {} }, ...members(values)] };
    expect(make(placementWith(null))).toEqual(expected);
    expect(make(placementWith(undefined))).toEqual(expected);
  });

  it("leaves props of another shape to the core, which refuses the patch", () => {
    expect(hideChange(placementWith([1, 2]))).toEqual({ reason: "close widget", patch: members({ _hidden: true }) });
  });

  it("delete removes the node whatever its props", () => {
    for (const props of [null, { a: 1 }]) {
      expect(deleteChange(placementWith(props))).toEqual({
        reason: "delete widget",
        patch: [{ op: "remove", path: P }],
      });
    }
  });
});
