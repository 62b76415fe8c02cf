import { describe, expect, it } from "vitest";
import type { SendRequest } from "../bridge/requests";
import { acceptsLibraryDrop, archiveKeeping, moveLibraryFile, promoteEntry, startArchive } from "./projectActions";

type Reply = unknown | { error: string };

// A core that answers each method from a table and records what it was sent.
function fakeCore(replies: Record<string, Reply>) {
  const sent: [string, unknown][] = [];
  const send = ((method: string, params?: unknown) => {
    sent.push([method, params]);
    const reply = replies[method];
    if (reply && typeof reply === "object" && "error" in reply)
      return Promise.reject(new Error((reply as { error: string }).error));
    if (!(method in replies)) return Promise.reject(new Error("unexpected " + method));
    return Promise.resolve(reply);
  }) as SendRequest;
  return { send, sent, methods: () => sent.map(([m]) => m) };
}

const project = { space: "s", slug: "launch", name: "Launch", path: "/v/s/projects/launch" };
const ids = { space: "s", slug: "launch" };

describe("choosing Archive", () => {
  it("archives at once when nothing could be kept", async () => {
    const core = fakeCore({ "projects/candidates": { items: [] }, "projects/archive": null });
    expect(await startArchive(core.send, project)).toEqual({ kind: "archived", status: null });
    expect(core.sent).toEqual([
      ["projects/candidates", ids],
      ["projects/archive", ids],
    ]);
  });

  it("offers the candidates and archives nothing yet", async () => {
    const items = [{ path: "a.md", kind: "file", size: 10 }];
    const core = fakeCore({ "projects/candidates": { items } });
    expect(await startArchive(core.send, project)).toEqual({ kind: "choose", candidates: items });
    expect(core.methods()).toEqual(["projects/candidates"]);
  });

  it.each([
    [
      { "projects/candidates": { error: "boom" } },
      "Couldn't check for keepable files — archive canceled: boom",
      ["projects/candidates"],
    ],
    [
      { "projects/candidates": { items: [] }, "projects/archive": { error: "locked" } },
      "Couldn't archive: locked",
      ["projects/candidates", "projects/archive"],
    ],
  ])("reports a failure (%#)", async (replies, status, methods) => {
    const core = fakeCore(replies);
    expect(await startArchive(core.send, project)).toEqual({ kind: "failed", status });
    expect(core.methods()).toEqual(methods);
  });
});

describe("archiving with kept files", () => {
  it.each<[string, string[], Record<string, Reply>, { archived: boolean; status: string | null }, string[]]>([
    ["keeping nothing", [], { "projects/archive": null }, { archived: true, status: null }, ["projects/archive"]],
    [
      "keeping nothing, archive fails",
      [],
      { "projects/archive": { error: "busy" } },
      { archived: false, status: 'couldn\'t archive "Launch" — retry: busy' },
      ["projects/archive"],
    ],
    [
      "keeping everything",
      ["a.md", "docs"],
      { "projects/promote": { moved: ["a.md", "docs"], skipped: [] }, "projects/archive": null },
      { archived: true, status: "Moved 2 items to Library." },
      ["projects/promote", "projects/archive"],
    ],
    [
      "a partial keep",
      ["a.md", "b.md"],
      { "projects/promote": { moved: ["b.md"], skipped: [{ path: "a.md", reason: "exists" }] } },
      { archived: false, status: "Kept 1 of 2 — a.md (exists) couldn't move; project still active." },
      ["projects/promote"],
    ],
    [
      "a failed promote",
      ["a.md"],
      { "projects/promote": { error: "denied" } },
      { archived: false, status: "Couldn't promote — project kept active: denied" },
      ["projects/promote"],
    ],
    [
      "kept, then the archive fails",
      ["a.md"],
      { "projects/promote": { moved: ["a.md"], skipped: [] }, "projects/archive": { error: "busy" } },
      { archived: false, status: 'Kept 1; couldn\'t archive "Launch" — retry: busy' },
      ["projects/promote", "projects/archive"],
    ],
  ])("%s", async (_, kept, replies, outcome, methods) => {
    const core = fakeCore(replies);
    expect(await archiveKeeping(core.send, project, kept)).toEqual(outcome);
    expect(core.methods()).toEqual(methods);
    if (kept.length) expect(core.sent[0][1]).toEqual({ ...ids, paths: kept });
  });
});

describe("Move to Library", () => {
  it("sends the path relative to the project and reports the summary", async () => {
    const core = fakeCore({ "projects/promote": { moved: ["notes/a.md"], skipped: [] } });
    expect(await promoteEntry(core.send, project, "/v/s/projects/launch/notes/a.md")).toBe("Moved 1 item to Library.");
    expect(core.sent).toEqual([["projects/promote", { ...ids, paths: ["notes/a.md"] }]]);
  });
  it("does nothing for the project folder itself, and reports failures", async () => {
    const core = fakeCore({ "projects/promote": { error: "gone" } });
    expect(await promoteEntry(core.send, project, project.path)).toBeNull();
    expect(core.sent).toEqual([]);
    expect(await promoteEntry(core.send, project, project.path + "/x.md")).toBe("Couldn't move to Library: gone");
  });
});

describe("Library drags onto another space", () => {
  const drag = { sourceSpaceSlug: "s", sourceLibraryRoot: "/v/s/library", path: "/v/s/library/a.md" };
  const other = { slug: "t", name: "Travel", path: "/v/t" };

  it.each([
    [drag, other, true],
    [drag, { ...other, slug: "s" }, false],
    [drag, { ...other, path: "" }, false],
    [{ ...drag, path: "/v/s/library" }, other, false],
    [{ ...drag, path: "/v/s/projects/p/a.md" }, other, false],
    [null, other, false],
  ])("%j onto %j is a drop target: %s", (d, target, accepted) => {
    expect(acceptsLibraryDrop(d, target)).toBe(accepted);
  });

  it.each<[string, Record<string, Reply>, string, string[], boolean]>([
    [
      "a free name",
      { "fs/stat": { error: "io error: No such file or directory" }, "fs/move": null },
      'Moved "a.md" to Travel Library.',
      ["fs/stat", "fs/move"],
      true,
    ],
    [
      "a taken name",
      { "fs/stat": { size: 3 } },
      'Couldn\'t move "a.md" — that name already exists in Travel.',
      ["fs/stat"],
      false,
    ],
    [
      "a stat that fails otherwise",
      { "fs/stat": { error: "permission denied" } },
      'Couldn\'t move "a.md": permission denied',
      ["fs/stat"],
      false,
    ],
    [
      "a stat method that is missing",
      { "fs/stat": { error: "rpc error -32601: Method not found" } },
      'Couldn\'t move "a.md": rpc error -32601: Method not found',
      ["fs/stat"],
      false,
    ],
    [
      "a failed move",
      { "fs/stat": { error: "not found" }, "fs/move": { error: "destination already exists" } },
      'Couldn\'t move "a.md": destination already exists',
      ["fs/stat", "fs/move"],
      false,
    ],
  ])("%s", async (_, replies, status, methods, reported) => {
    const core = fakeCore(replies);
    const moves: [string, string][] = [];
    expect(await moveLibraryFile(core.send, drag, other, (f, t) => moves.push([f, t]))).toBe(status);
    expect(core.methods()).toEqual(methods);
    expect(core.sent[0][1]).toEqual({ path: "/v/t/library/a.md" });
    expect(moves).toEqual(reported ? [["/v/s/library/a.md", "/v/t/library/a.md"]] : []);
  });
});
