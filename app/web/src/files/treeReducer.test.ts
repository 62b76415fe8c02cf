import { describe, expect, it } from "vitest";
import type { TreeEntry } from "../bridge/coreMethods";
import { initialTreeState, treeReducer, type TreeAction, type TreeState } from "./treeReducer";

const file = (path: string): TreeEntry =>
  ({ name: path.slice(path.lastIndexOf("/") + 1), path, kind: "file" }) as TreeEntry;
const run = (state: TreeState, ...actions: TreeAction[]) => actions.reduce(treeReducer, state);

describe("file tree state", () => {
  it("keeps the same listing object when a reload lists the same entries", () => {
    const state = run(initialTreeState(true), { type: "listed", folder: "/a", entries: [file("/a/x.md")] });
    const first = state.listings.get("/a");
    const again = treeReducer(state, { type: "listed", folder: "/a", entries: [file("/a/x.md")] });
    expect(again).toBe(state);
    const changed = treeReducer(state, { type: "listed", folder: "/a", entries: [file("/a/y.md")] });
    expect(changed.listings.get("/a")).not.toBe(first);
    expect(changed.listings.get("/a")?.map((e) => e.path)).toEqual(["/a/y.md"]);
  });

  it("follows a moved folder in the open folders", () => {
    const state = run(
      initialTreeState(true),
      { type: "expand", folder: "/a" },
      { type: "expand", folder: "/a/b" },
      { type: "expand", folder: "/c" },
      { type: "moved", from: "/a", to: "/z/a" },
    );
    expect([...state.expanded].sort()).toEqual(["/c", "/z/a", "/z/a/b"]);
    expect([...run(state, { type: "collapse", folder: "/c" }).expanded].sort()).toEqual(["/z/a", "/z/a/b"]);
  });

  it.each<[string, TreeAction[], Partial<TreeState>]>([
    [
      "leaving another row keeps the question",
      [
        { type: "confirm", path: "/a" },
        { type: "leave", path: "/b" },
      ],
      { confirming: "/a" },
    ],
    [
      "leaving the asking row drops it",
      [
        { type: "confirm", path: "/a" },
        { type: "leave", path: "/a" },
      ],
      { confirming: null },
    ],
    [
      "a drag leaving another folder keeps the target",
      [
        { type: "dropTarget", folder: "/a" },
        { type: "dropLeave", folder: "/b" },
      ],
      { dropTarget: "/a" },
    ],
    [
      "a drag leaving the target clears it",
      [
        { type: "dropTarget", folder: "/a" },
        { type: "dropLeave", folder: "/a" },
      ],
      { dropTarget: null },
    ],
    [
      "opening the menu forgets an earlier delete question",
      [{ type: "menuConfirm" }, { type: "menu", menu: { entry: file("/a"), anchor: { x: 1, y: 2 } } }],
      { menuConfirm: false },
    ],
  ])("%s", (_name, actions, expected) => {
    expect(run(initialTreeState(true), ...actions)).toMatchObject(expected);
  });

  it("starts afresh on a new root but stays open or closed", () => {
    const busy = run(
      initialTreeState(false),
      { type: "show" },
      { type: "listed", folder: "/a", entries: [file("/a/x.md")] },
      { type: "expand", folder: "/a" },
      { type: "activeDir", dir: "/a" },
      { type: "edit", path: "/a/x.md" },
      { type: "create", create: { dir: "/a", kind: "file" } },
      { type: "confirm", path: "/a/x.md" },
      { type: "menu", menu: { entry: file("/a/x.md"), anchor: { x: 0, y: 0 } } },
    );
    expect(treeReducer(busy, { type: "reset" })).toEqual({ ...initialTreeState(true) });
  });
});
