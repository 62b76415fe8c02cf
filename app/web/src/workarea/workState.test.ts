import { describe, expect, it } from "vitest";
import * as W from "./workState";

const state = (over: Partial<W.WorkState> = {}): W.WorkState => ({ ...W.EMPTY_WORK, ...over });

describe("root actions on the work area", () => {
  it("opening a file adds it once, selects it and makes its tab active", () => {
    const once = W.openFile(state({ editors: ["/v/a.md"] }), "/v/b.md");
    expect(once).toMatchObject({
      editors: ["/v/a.md", "/v/b.md"],
      selectedEditor: "/v/b.md",
      active: "editor:/v/b.md",
    });
    expect(W.openFile(once, "/v/a.md").editors).toEqual(["/v/a.md", "/v/b.md"]);
  });

  it("a changed path rewrites the folder's files, the selection, the active key and the conflicts", () => {
    const s = state({
      editors: ["/v/d/a.md", "/v/d/sub/b.md", "/v/dx.md", "/v/e/a.md"],
      selectedEditor: "/v/d/sub/b.md",
      active: "editor:/v/d/sub/b.md",
    });
    const moved = W.pathChanged(s, "/v/d", "/v/e");
    expect(moved.editors).toEqual(["/v/e/a.md", "/v/e/sub/b.md", "/v/dx.md"]);
    expect(moved.selectedEditor).toBe("/v/e/sub/b.md");
    expect(moved.active).toBe("editor:/v/e/sub/b.md");
    expect([
      ...W.moveConflicts(
        new Map([
          ["ed-1", "/v/d/a.md"],
          ["ed-2", "/v/dx.md"],
        ]),
        "/v/d",
        "/v/e",
      ),
    ]).toEqual([
      ["ed-1", "/v/e/a.md"],
      ["ed-2", "/v/dx.md"],
    ]);
  });

  it.each([
    ["the selected, active one", "/v/b.md", "editor:/v/b.md", { selectedEditor: "/v/c.md", active: null }],
    ["another one", "/v/a.md", "editor:/v/b.md", { selectedEditor: "/v/b.md", active: "editor:/v/b.md" }],
  ])("closing %s", (_name, path, active, expected) => {
    const s = state({ editors: ["/v/a.md", "/v/b.md", "/v/c.md"], selectedEditor: "/v/b.md", active });
    expect(W.closeEditor(s, path)).toMatchObject({
      ...expected,
      editors: ["/v/a.md", "/v/b.md", "/v/c.md"].filter((p) => p !== path),
    });
  });

  it.each([
    ["the active space's Library", state({ selectedEditor: "/v/x/a.md" }), "/v/spaces/w/", "/v", "/v/spaces/w/library"],
    ["beside the selected file", state({ selectedEditor: "/v/x/a.md" }), undefined, "/v", "/v/x"],
    ["the vault's root", state(), undefined, "/v", "/v"],
    ["nowhere", state(), undefined, "", null],
  ])("a new file's draft goes to %s", (_name, s, space, root, expected) => {
    expect(W.draftDirectory(s, space, root)).toBe(expected);
  });

  it.each([
    ["the space that holds the file", "/v/spaces/w/library/a.md", "/v/spaces/w"],
    ["the file's folder outside any space", "/v/other/a.md", "/v/other"],
    ["the vault's root without a file", null, "/v"],
  ])("a terminal starts in %s", (_name, selected, expected) => {
    const s = state({ selectedEditor: selected });
    expect(W.terminalDirectory(s, ["", "/v/spaces/wo", "/v/spaces/w"], "/v")).toBe(expected);
  });

  it("terminals: the new one is active; closing it makes the last remaining one active", () => {
    let s = W.addTerminal(state(), { id: 1, name: "a", cwd: null });
    s = W.addTerminal(s, { id: 2, name: "b", cwd: null });
    s = W.addTerminal(s, { id: 3, name: "c", cwd: null });
    expect(s).toMatchObject({ activeTerminal: 3, active: "terminal:3" });
    s = W.activateTab(s, "terminal:2");
    expect(W.closeTerminal(s, 2)).toMatchObject({ activeTerminal: 3, active: null });
    expect(W.closeTerminal(s, 3)).toMatchObject({ activeTerminal: 2, active: "terminal:2" });
    expect(W.closeTerminal(W.closeTerminal(W.closeTerminal(s, 1), 2), 3).activeTerminal).toBe(0);
  });

  it("drafts, trackers and the browser clear the active key only when it was theirs", () => {
    let s = W.addDraft(state(), { id: "new-1", dir: "/v" });
    expect(s.active).toBe("draft-file:new-1");
    s = W.draftError(s, "new-1", "Enter a file name.");
    expect(s.draftFiles).toEqual([{ id: "new-1", dir: "/v", error: "Enter a file name." }]);
    s = W.openTracker(s, { slug: "launch", name: "Launch", path: "/v/p/launch" });
    s = W.openTracker(s, { slug: "launch", name: "Launch", path: "/v/p/launch" });
    expect(s.trackers.length).toBe(1);
    expect(W.closeDraft(s, "new-1")).toMatchObject({ draftFiles: [], active: "tracker:launch" });
    expect(W.closeTracker(s, "launch")).toMatchObject({ trackers: [], active: null });
    const browser = W.showBrowser(s);
    expect(browser).toMatchObject({ browserOpen: true, active: "browser" });
    expect(W.closeBrowser(browser)).toMatchObject({ browserOpen: false, active: null });
    const committed = W.draftCommitted(s, "new-1", "/v/plan.md");
    expect(committed).toMatchObject({ draftFiles: [], editors: ["/v/plan.md"], active: "editor:/v/plan.md" });
  });

  it.each([
    ["the goal's file shown", "/v/t.md", "editor:/v/t.md", { path: "/v/t.md" }],
    ["another tab shown", "/v/t.md", "terminal:1", null],
    ["no goal", null, "editor:/v/t.md", null],
  ])("the UI context with %s", (_name, goal, active, expected) => {
    const s = state({
      editors: ["/v/a.md", "/v/t.md"],
      selectedEditor: "/v/t.md",
      terminals: [{ id: 1, name: "sunny-fox", cwd: null }],
      activeTerminal: 1,
      active,
    });
    expect(W.uiContextOf(s, goal)).toEqual({
      editors: [
        { path: "/v/a.md", active: false },
        { path: "/v/t.md", active: true },
      ],
      terminals: [{ id: 1, name: "sunny-fox", active: true }],
      taskGoalEditing: expected,
    });
  });
});
