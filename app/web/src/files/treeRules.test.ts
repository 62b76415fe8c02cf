import { describe, expect, it } from "vitest";
import type { TreeEntry } from "../bridge/coreMethods";
import {
  canDelete,
  canDropInto,
  displayName,
  entryNameFromTyped,
  hiddenNames,
  isManagedPath,
  parentOf,
  refreshTarget,
  renameTarget,
  rewritePrefix,
  sameListing,
} from "./treeRules";
import { compareNames, parseTreeSort, sortEntries, type FileTreeSort } from "./treeSort";

const file = (name: string, created?: number | null, modified?: number | null): TreeEntry => ({
  name,
  path: "/v/" + name,
  kind: "file",
  hasChildren: false,
  created,
  modified,
});
const dir = (name: string, created?: number): TreeEntry => ({
  name,
  path: "/v/" + name,
  kind: "dir",
  hasChildren: true,
  created,
});

describe("sorting a listing", () => {
  const listing = [
    file("b.md", 20, 5),
    file("a.md", undefined, 9),
    dir("zeta", 1),
    file("c.md", 30, null),
    dir("Alpha"),
  ];
  it.each<[FileTreeSort, string[]]>([
    ["name-asc", ["Alpha", "zeta", "a.md", "b.md", "c.md"]],
    ["name-desc", ["zeta", "Alpha", "c.md", "b.md", "a.md"]],
    ["created-desc", ["zeta", "Alpha", "c.md", "b.md", "a.md"]],
    ["created-asc", ["zeta", "Alpha", "b.md", "c.md", "a.md"]],
    ["modified-desc", ["Alpha", "zeta", "a.md", "b.md", "c.md"]],
  ])("%s", (sort, names) => {
    expect(sortEntries(listing, sort).map((e) => e.name)).toEqual(names);
  });

  it("orders equal times by name and compares names as the locale does", () => {
    expect(sortEntries([file("b", 5), file("a", 5)], "created-desc").map((e) => e.name)).toEqual(["a", "b"]);
    expect(compareNames("file2", "file10")).toBeLessThan(0);
    expect(compareNames("apple", "Banana")).toBeLessThan(0);
  });

  it.each([
    ["modified-desc", "modified-desc"],
    ["size", "name-asc"],
    [null, "name-asc"],
    [3, "name-asc"],
  ])("stored %j reads as %s", (stored, sort) => expect(parseTreeSort(stored)).toBe(sort));
});

describe("the managed area", () => {
  it.each([
    ["/v/s/.tavolen", true, false],
    ["/v/s/.tavolen/tasks", true, false],
    ["/v/s/.tavolen-old", false, true],
    ["/v/s/notes", false, true],
  ])("folder %s managed %s, deletable %s", (path, managed, deletable) => {
    expect(isManagedPath(path)).toBe(managed);
    expect(canDelete({ kind: "dir", path })).toBe(deletable);
  });

  it("lets a file inside .tavolen be deleted and renamed but not moved", () => {
    const inside = { kind: "file" as const, path: "/v/s/.tavolen/notes.md" };
    expect(canDelete(inside)).toBe(true);
    expect(renameTarget(inside, "other")).toBe("/v/s/.tavolen/other.md");
    expect(canDropInto(inside.path, "/v/s")).toBe(false);
    expect(renameTarget({ kind: "dir", path: "/v/s/.tavolen" }, "x")).toBeNull();
    expect(canDropInto("/v/s/.tavolen", "/v/other")).toBe(false);
  });

  it("hides the task files inside .tavolen, and the omitted names where asked", () => {
    expect([...hiddenNames("/v/s/.tavolen", "/v/s", ["state.json"])].sort()).toEqual([
      "progress_tracker.md",
      "state.json",
      "tasks",
    ]);
    expect([...hiddenNames("/v", "/v", ["state.json"], ["spaces"])].sort()).toEqual(["spaces", "state.json"]);
    expect([...hiddenNames("/v/notes", "/v", ["state.json"], ["spaces"])]).toEqual(["state.json"]);
  });
});

describe("typed names", () => {
  it.each<[string, "file" | "dir", string | null]>([
    ["notes/today", "file", "notes⁄today.md"],
    ["  plan  ", "file", "plan.md"],
    ["data.csv", "file", "data.csv"],
    ["   ", "file", null],
    ["a/b", "dir", "a/b"],
    ["../../escape", "dir", "../../escape"],
    ["", "dir", null],
  ])("%j as a %s gives %j", (typed, kind, name) => expect(entryNameFromTyped(typed, kind)).toBe(name));

  it("shows a file's fraction slash as a slash, and a folder's name as it is", () => {
    expect(displayName({ kind: "file", name: "notes⁄today.md" })).toBe("notes/today.md");
    expect(displayName({ kind: "dir", name: "a⁄b" })).toBe("a⁄b");
  });

  it.each<[{ kind: "file" | "dir"; path: string }, string, string | null]>([
    [{ kind: "file", path: "/v/a.md" }, "notes/today", "/v/notes⁄today.md"],
    [{ kind: "file", path: "/v/a.md" }, "a", null],
    [{ kind: "file", path: "/v/a.md" }, " ", null],
    [{ kind: "dir", path: "/v/docs" }, "docs", null],
    [{ kind: "dir", path: "/v/docs" }, "papers", "/v/papers"],
    [{ kind: "file", path: "/top.md" }, "x", "/x.md"],
  ])("renaming %j to %j", (entry, typed, target) => expect(renameTarget(entry, typed)).toBe(target));
});

describe("paths", () => {
  it.each([
    ["/v/a/b", "/v/a"],
    ["/v", "/"],
    ["/", "/"],
  ])("parent of %s is %s", (path, parent) => expect(parentOf(path)).toBe(parent));

  it.each([
    ["/v/a", "/v/a", "/v/b", "/v/b"],
    ["/v/a/x.md", "/v/a", "/v/b", "/v/b/x.md"],
    ["/v/ab/x.md", "/v/a", "/v/b", "/v/ab/x.md"],
  ])("%s after %s → %s is %s", (path, from, to, result) => expect(rewritePrefix(path, from, to)).toBe(result));
});

describe("drops", () => {
  it.each([
    ["/v/a.md", "/v/docs", true],
    ["/v/docs/a.md", "/v/docs", false],
    ["/v/docs", "/v/docs", false],
    ["/v/docs", "/v/docs/sub", false],
    ["/v/docs", "/v/docs-old", true],
    ["/v/s/.tavolen/a.md", "/v/docs", false],
    ["/v/docs/a.md", "/v", true],
  ])("%s onto %s moves: %s", (source, folder, allowed) => expect(canDropInto(source, folder)).toBe(allowed));
});

describe("refreshing after fs/changed", () => {
  const loaded = new Set(["/v/docs"]);
  it.each([
    ["/v", "/v"],
    ["/v/new.md", "/v"],
    ["/v/docs/a.md", "/v/docs"],
    ["/v/never/a.md", null],
    ["/elsewhere/x", null],
  ])("%s reloads %j", (changed, folder) => expect(refreshTarget("/v", changed, loaded)).toBe(folder));
});

describe("comparing listings", () => {
  it("ignores times but not names, kinds or children", () => {
    const a = [file("a.md", 1, 1)];
    expect(sameListing(a, [file("a.md", 2, 3)])).toBe(true);
    expect(sameListing(a, [file("b.md")])).toBe(false);
    expect(sameListing(a, [{ ...file("a.md"), hasChildren: true }])).toBe(false);
    expect(sameListing(undefined, [])).toBe(false);
    expect(sameListing(a, [])).toBe(false);
  });
});
