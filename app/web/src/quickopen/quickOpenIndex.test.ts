import { describe, expect, it } from "vitest";
import type { TreeEntry } from "../bridge/coreMethods";
import { matchFiles, quickOpenScore, walkFiles, type IndexedFile } from "./quickOpenIndex";

// A fake "fs/tree": folder path → entries; a listed failure rejects.
function tree(folders: Record<string, [string, "file" | "dir"][] | "fail">) {
  const listed: string[] = [];
  const list = async (path: string): Promise<TreeEntry[]> => {
    listed.push(path);
    const entries = folders[path];
    if (entries === undefined || entries === "fail") throw new Error("cannot list " + path);
    return entries.map(([name, kind]) => ({ name, kind, path: path + "/" + name, hasChildren: kind === "dir" }));
  };
  return { list, listed };
}

describe("walkFiles", () => {
  it("walks breadth first and skips hidden and build folders and state files", async () => {
    const { list, listed } = tree({
      "/v": [
        ["b", "dir"],
        ["a.md", "file"],
        [".git", "dir"],
        ["node_modules", "dir"],
        ["target", "dir"],
        ["broken", "dir"],
        [".hidden.md", "file"],
        ["state.json", "file"],
      ],
      "/v/b": [
        ["c", "dir"],
        ["x⁄y.md", "file"],
      ],
      "/v/b/c": [["deep.md", "file"]],
      "/v/broken": "fail",
    });
    const files = await walkFiles("/v", { list });
    expect(files.map((f) => [f.relative, f.name, f.folder])).toEqual([
      ["a.md", "a.md", ""],
      ["b/x/y.md", "x/y.md", "b"],
      ["b/c/deep.md", "deep.md", "b/c"],
    ]);
    expect(listed).toEqual(["/v", "/v/b", "/v/broken", "/v/b/c"]);
  });

  it("stops at the limit and when cancelled", async () => {
    const folders: Record<string, [string, "file" | "dir"][]> = { "/r": [] };
    for (let d = 0; d < 30; d++) {
      folders["/r"].push(["d" + d, "dir"]);
      folders["/r/d" + d] = Array.from({ length: 500 }, (_, i) => ["f" + i + ".md", "file"] as [string, "file"]);
    }
    const { list } = tree(folders);
    expect((await walkFiles("/r", { list })).length).toBe(10000);
    let calls = 0;
    const stopped = await walkFiles("/r", { list: (p) => (calls++, list(p)), cancelled: () => calls >= 3 });
    // the third listing answers after the cancel: its files are dropped
    expect(stopped.length).toBe(500);
  });
});

const file = (relative: string): IndexedFile => {
  const name = relative.split("/").pop()!;
  return {
    path: "/v/" + relative,
    name,
    relative,
    folder: relative.slice(0, -name.length - 1),
    nameKey: name.toLowerCase(),
    relativeKey: relative.toLowerCase(),
  };
};

describe("quickOpenScore", () => {
  it.each([
    ["ord", "ordering.md", 0.08],
    ["ord", "record.md", 3.06],
    ["ORD", "Record.md", 3.06],
    ["rmd", "record.md", 100 + 6 + 0 + 0.06],
    ["zz", "record.md", null],
  ])("%j in %j", (q, text, score) => {
    const got = quickOpenScore(q, text);
    if (score === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(score, 6);
  });
});

describe("matchFiles", () => {
  it("ranks by name first, then by path, and lists at most 100", () => {
    const files = [file("o/r/d/notes.md"), file("x/record.md"), file("ordering.md")];
    expect(matchFiles(files, " ord ").map((f) => f.relative)).toEqual(["ordering.md", "x/record.md", "o/r/d/notes.md"]);
    const many = Array.from({ length: 150 }, (_, i) => file("f" + String(i).padStart(3, "0") + ".md"));
    expect(matchFiles(many, "f").length).toBe(100);
    expect(matchFiles(many, "").map((f) => f.relative)[0]).toBe("f000.md");
    expect(matchFiles([...many].reverse(), "").length).toBe(100);
  });

  it("an empty query sorts by path; equal scores keep walk order", () => {
    const files = [file("b/z.md"), file("a/z.md")];
    expect(matchFiles(files, "").map((f) => f.relative)).toEqual(["a/z.md", "b/z.md"]);
    expect(matchFiles(files, "z").map((f) => f.relative)).toEqual(["b/z.md", "a/z.md"]);
  });
});
