import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { diskChangeDecision, resolveConflict, type FileConflict } from "./diskMerge";
import { ConflictRegistry, type ConflictEvent } from "./conflictRegistry";
import { confirmMissing, isNotFoundError } from "./missingFile";
import { readZoom, zoomStep } from "./editorZoom";
import { TextSession, type TextSessionState } from "./textSession";

const C = (disk: string, base: string, ours: string | null = null): FileConflict => ({ disk, base, ours });

describe("diskChangeDecision", () => {
  const cases: [string, Parameters<typeof diskChangeDecision>, ReturnType<typeof diskChangeDecision>][] = [
    ["disk equals base: nothing changed", ["a", "a+", "a", null, null], { kind: "ignore" }],
    ["one's own write coming back", ["a", "b", "b2", "b2", null], { kind: "ignore" }],
    ["the disk took the user's text", ["a", "b", "b", null, null], { kind: "reload", content: "b" }],
    ["no unsaved edits", ["a", "a", "z", null, null], { kind: "reload", content: "z" }],
    ["nothing loaded yet", [null, "", "z", null, null], { kind: "reload", content: "z" }],
    ["unsaved edits collide", ["a", "b", "z", null, null], { kind: "conflict", conflict: C("z", "a") }],
    ["conflict: disk back at the base", ["a", "b", "a", null, C("z", "a", "q")], { kind: "dismiss" }],
    ["conflict: own write while it stood", ["a", "b", "q", null, C("z", "a", "q")], { kind: "ignore" }],
    ["conflict: own write in flight", ["a", "b", "w", "w", C("z", "a")], { kind: "ignore" }],
    [
      "conflict: the disk moved on",
      ["a", "b", "y", null, C("z", "a", "q")],
      { kind: "conflict", conflict: C("y", "a", "q") },
    ],
  ];
  it.each(cases)("%s", (_, args, expected) => {
    expect(diskChangeDecision(...args)).toEqual(expected);
  });
});

describe("resolveConflict", () => {
  it.each([
    ["disk", "z"],
    ["mine", "draft"],
  ] as const)("%s gives %s", (choice, text) => {
    expect(resolveConflict(choice, C("z", "a", "q"), "draft")).toBe(text);
  });
});

describe("ConflictRegistry", () => {
  it("raises, settles and drops, telling only the path's listeners", () => {
    const r = new ConflictRegistry();
    const heard: ConflictEvent[] = [];
    const other: ConflictEvent[] = [];
    const stop = r.subscribe("/v/a.md", (e) => heard.push(e));
    r.subscribe("/v/b.md", (e) => other.push(e));
    const entry = { draft: "d", conflict: C("z", "a") };
    r.raise("/v/a.md", entry);
    expect(r.get("/v/a.md")).toEqual(entry);
    r.settle("/v/a.md", "z");
    expect(r.get("/v/a.md")).toBeUndefined();
    expect(heard).toEqual([
      { kind: "raise", entry },
      { kind: "settle", content: "z" },
    ]);
    r.raise("/v/a.md", entry);
    r.drop("/v/a.md");
    expect(r.get("/v/a.md")).toBeUndefined();
    expect(heard).toHaveLength(3);
    stop();
    r.raise("/v/a.md", entry);
    expect(heard).toHaveLength(3);
    expect(other).toEqual([]);
  });

  it("rekeys files and everything under a moved folder, leaving look-alike names", () => {
    const r = new ConflictRegistry();
    const entry = { draft: "d", conflict: C("z", "a") };
    for (const p of ["/v/a.md", "/v/dir/x.md", "/v/dir2/y.md", "/v/other.md"]) r.raise(p, entry);
    r.rekey(
      new Map([
        ["/v/a.md", "/v/b.md"],
        ["/v/dir", "/v/moved"],
      ]),
    );
    expect(r.paths().sort()).toEqual(["/v/b.md", "/v/dir2/y.md", "/v/moved/x.md", "/v/other.md"]);
  });
});

describe("isNotFoundError", () => {
  it.each([
    ["No such file or directory (os error 2)", true],
    ["file not found: /v/a.md", true],
    ["NOT FOUND", true],
    ["rpc error -32601: Method not found: fs/stat", false],
    ["permission denied", false],
  ])("%s -> %s", (text, expected) => {
    expect(isNotFoundError(new Error(text))).toBe(expected);
    expect(isNotFoundError(text)).toBe(expected);
  });
});

describe("confirmMissing", () => {
  it("is missing only when the last of three checks is a not-found error", async () => {
    const answers = [new Error("no such file"), new Error("no such file"), new Error("no such file")];
    const stat = vi.fn(async () => {
      throw answers.shift();
    });
    expect(await confirmMissing(stat, "/v/a.png", { delayMs: 0 })).toBe(true);
    expect(stat).toHaveBeenCalledTimes(3);
  });

  it("stops at the first success and counts other errors as not missing", async () => {
    let calls = 0;
    const back = async () => {
      if (++calls === 1) throw new Error("no such file");
      return { size: 1 };
    };
    expect(await confirmMissing(back, "/v/a.png", { delayMs: 0 })).toBe(false);
    expect(calls).toBe(2);
    const denied = async () => {
      throw new Error("Method not found");
    };
    expect(await confirmMissing(denied, "/v/a.png", { delayMs: 0 })).toBe(false);
  });
});

describe("editor zoom", () => {
  it("steps by a tenth within its limits", () => {
    let z = 1;
    for (let i = 0; i < 5; i++) z = zoomStep(z, "in");
    expect(z).toBe(1.5);
    z = zoomStep(z, "in");
    expect(z).toBe(1.6);
    expect(zoomStep(z, "in")).toBe(1.6);
    expect(zoomStep(0.8, "out")).toBe(0.75);
    expect(zoomStep(0.75, "out")).toBe(0.75);
    expect(zoomStep(1.2, "out")).toBe(1.1);
  });

  it.each([
    [null, 1],
    ["1.3", 1.3],
    ["9", 1.6],
    ['"big"', 1],
    ["{", 1],
  ])("reads %s as %s", (stored, zoom) => {
    expect(readZoom(stored)).toBe(zoom);
  });
});

// A fake core for one file: reads and writes can be held and answered.
class FakeDisk {
  text: string | null;
  writes: string[] = [];
  readError: string | null = null;
  writeError: string | null = null;
  holdWrites = false;
  private held: (() => void)[] = [];
  constructor(text: string | null) {
    this.text = text;
  }
  readFile = async () => {
    if (this.readError) throw new Error(this.readError);
    if (this.text === null) throw new Error("No such file or directory");
    return this.text;
  };
  stat = async () => {
    if (this.text === null) throw new Error("No such file or directory");
    return { size: this.text.length };
  };
  writeFile = (_: string, content: string) => {
    this.writes.push(content);
    if (this.writeError) return Promise.reject(new Error(this.writeError));
    const done = () => {
      this.text = content;
    };
    if (!this.holdWrites) {
      done();
      return Promise.resolve(null);
    }
    return new Promise<null>((resolve) => this.held.push(() => (done(), resolve(null))));
  };
  releaseWrite() {
    this.held.shift()!();
  }
}

function session(
  disk: FakeDisk,
  registry = new ConflictRegistry(),
  viewId = 1,
  events: [number, string | null][] = [],
) {
  let state: TextSessionState | null = null;
  const s = new TextSession({
    path: "/v/a.md",
    viewId,
    readFile: disk.readFile,
    writeFile: disk.writeFile,
    stat: disk.stat,
    registry,
    onConflict: (id, p) => events.push([id, p]),
    onState: (next) => (state = next),
    autosaveDelayMs: 700,
  });
  return { s, state: () => state!, registry, events };
}

describe("TextSession", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());
  const flush = async () => {
    await vi.advanceTimersByTimeAsync(0);
  };

  it("saves 700 ms after the last change and ignores its own write coming back", async () => {
    const disk = new FakeDisk("a");
    const { s, state } = session(disk);
    await s.load();
    s.edit("ab");
    await vi.advanceTimersByTimeAsync(600);
    s.edit("abc");
    await vi.advanceTimersByTimeAsync(600);
    expect(disk.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(disk.writes).toEqual(["abc"]);
    await s.diskChanged();
    expect(state()).toMatchObject({ base: "abc", draft: "abc", conflict: null });
    await vi.advanceTimersByTimeAsync(2000);
    expect(disk.writes).toEqual(["abc"]);
  });

  it("writes one text at a time, the newest queued behind it", async () => {
    const disk = new FakeDisk("a");
    disk.holdWrites = true;
    const { s, state } = session(disk);
    await s.load();
    s.blur("1");
    s.blur("12");
    s.blur("123");
    expect(disk.writes).toEqual(["1"]);
    // The echo of the write under way is not a collision.
    disk.text = "1";
    await s.diskChanged();
    expect(state().conflict).toBeNull();
    disk.releaseWrite();
    await flush();
    expect(disk.writes).toEqual(["1", "123"]);
    disk.releaseWrite();
    await flush();
    expect(state().base).toBe("123");
  });

  it("a failed write shows its error and keeps the draft for the next edit", async () => {
    const disk = new FakeDisk("a");
    const { s, state } = session(disk);
    await s.load();
    disk.writeError = "disk full";
    s.blur("ab");
    await flush();
    expect(state()).toMatchObject({ base: "a", draft: "ab", error: "disk full" });
    disk.writeError = null;
    s.edit("abc");
    await vi.advanceTimersByTimeAsync(700);
    expect(disk.text).toBe("abc");
    expect(state().error).toBeNull();
  });

  it("a file that cannot be read is never written", async () => {
    const disk = new FakeDisk("\u0000bin");
    disk.readError = "the file is not UTF-8 text";
    const { s, state } = session(disk);
    await s.load();
    expect(state()).toMatchObject({ error: "the file is not UTF-8 text", missing: false, base: null });
    s.edit("typed");
    s.blur();
    await vi.advanceTimersByTimeAsync(5000);
    s.close();
    expect(disk.writes).toEqual([]);
  });

  it("reloads silently without edits, and raises a collision over unsaved edits", async () => {
    const disk = new FakeDisk("a");
    const { s, state, registry, events } = session(disk);
    await s.load();
    disk.text = "z";
    await s.diskChanged();
    expect(state()).toMatchObject({ base: "z", draft: "z", conflict: null });
    s.edit("mine");
    disk.text = "theirs";
    await s.diskChanged();
    expect(state().conflict).toEqual(C("theirs", "z"));
    expect(registry.get("/v/a.md")).toEqual({ draft: "mine", conflict: C("theirs", "z") });
    expect(events).toEqual([[1, "/v/a.md"]]);
    // No save while the collision stands.
    s.edit("mine, more");
    s.blur();
    await vi.advanceTimersByTimeAsync(5000);
    expect(disk.writes).toEqual([]);
    expect(registry.get("/v/a.md")!.draft).toBe("mine, more");
    s.resolve("mine");
    await flush();
    expect(disk.text).toBe("mine, more");
    expect(registry.get("/v/a.md")).toBeUndefined();
    expect(events.at(-1)).toEqual([1, null]);
  });

  it("the disk going back to the base ends the collision and the draft is saved later", async () => {
    const disk = new FakeDisk("a");
    const { s, state } = session(disk);
    await s.load();
    s.edit("mine");
    disk.text = "theirs";
    await s.diskChanged();
    disk.text = "a";
    await s.diskChanged();
    expect(state().conflict).toBeNull();
    await vi.advanceTimersByTimeAsync(700);
    expect(disk.writes).toEqual(["mine"]);
  });

  it("two views share a collision and its resolution", async () => {
    const disk = new FakeDisk("a");
    const registry = new ConflictRegistry();
    const events: [number, string | null][] = [];
    const one = session(disk, registry, 1, events);
    const two = session(disk, registry, 2, events);
    await one.s.load();
    await two.s.load();
    one.s.edit("mine");
    disk.text = "theirs";
    await one.s.diskChanged();
    expect(two.state()).toMatchObject({ draft: "mine", conflict: C("theirs", "a") });
    one.s.edit("mine 2");
    expect(two.state().draft).toBe("mine 2");
    two.s.resolve("disk");
    await flush();
    expect(one.state()).toMatchObject({ base: "theirs", draft: "theirs", conflict: null });
    expect(disk.writes).toEqual(["theirs"]);
    expect(events.slice(0, 2).sort()).toEqual([
      [1, "/v/a.md"],
      [2, "/v/a.md"],
    ]);
    expect(events.slice(2).sort()).toEqual([
      [1, null],
      [2, null],
    ]);
    // A view opened later for a standing collision starts in it.
    one.s.edit("again");
    disk.text = "other";
    await one.s.diskChanged();
    const three = session(disk, registry, 3);
    await three.s.load();
    expect(three.state()).toMatchObject({ draft: "again", conflict: C("other", "theirs") });
  });

  // The core answers in order: a read sent before the answer's write found
  // the disk as it was, and may come back after the user answered.
  it.each(["this view", "the other view"])(
    "a read sent before the collision was settled in %s changes nothing when it comes back",
    async (where) => {
      const disk = new FakeDisk("a");
      const registry = new ConflictRegistry();
      const one = session(disk, registry, 1);
      const two = session(disk, registry, 2);
      await one.s.load();
      await two.s.load();
      one.s.edit("mine");
      disk.text = "theirs";
      await one.s.diskChanged();
      expect(one.state().conflict).toEqual(C("theirs", "a"));
      const late = one.s.diskChanged();
      (where === "this view" ? one : two).s.resolve("mine");
      await late;
      await flush();
      expect(one.state()).toMatchObject({ draft: "mine", conflict: null });
      expect(disk.writes).toEqual(["mine"]);
      // A read sent after the answer meets a true rewrite as always.
      disk.text = "theirs";
      await one.s.diskChanged();
      expect(one.state()).toMatchObject({ draft: "theirs", conflict: null });
    },
  );

  it("a file deleted during a collision keeps the banner, and keeping mine writes it back", async () => {
    const disk = new FakeDisk("a");
    const { s, state } = session(disk);
    await s.load();
    s.edit("mine");
    disk.text = "theirs";
    await s.diskChanged();
    disk.text = null;
    await s.diskChanged();
    expect(state()).toMatchObject({ missing: true, draft: "mine" });
    expect(state().conflict).not.toBeNull();
    s.resolve("mine");
    await flush();
    expect(disk.text).toBe("mine");
    expect(state().missing).toBe(false);
  });

  it("leaving saves the editor's last keys", async () => {
    const disk = new FakeDisk("a");
    let pending: string | undefined = "a typed";
    let state: TextSessionState | null = null;
    const s = new TextSession({
      path: "/v/a.md",
      viewId: 1,
      readFile: disk.readFile,
      writeFile: disk.writeFile,
      stat: disk.stat,
      registry: new ConflictRegistry(),
      onState: (n) => (state = n),
      flushEditor: () => pending,
    });
    await s.load();
    pending = "a typed";
    s.close();
    await flush();
    expect(disk.writes).toEqual(["a typed"]);
    expect(state).not.toBeNull();
  });

  it("following the file to a new path writes nothing under the old one", async () => {
    const disk = new FakeDisk("a");
    const { s } = session(disk);
    await s.load();
    s.edit("a, typed");
    s.close({ save: false });
    await vi.advanceTimersByTimeAsync(2000);
    expect(disk.writes).toEqual([]);
  });
});
