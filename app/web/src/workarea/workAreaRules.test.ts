import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ADJECTIVES, ANIMALS, terminalName } from "./terminalNames";
import { createDraftFile, draftFileName } from "./draftFile";
import { parseSpaceTabs } from "./spaceTabs";
import { DeletedFileWatch, isNotFound } from "./deletedFiles";
import { csvRows } from "./csvRows";
import type { SendRequest } from "../bridge/requests";

describe("terminal names", () => {
  const all = new Set(ADJECTIVES.flatMap((a) => ANIMALS.map((b) => a + "-" + b)));

  it("draws an adjective and an animal from lists of 24", () => {
    expect(ADJECTIVES.length).toBe(24);
    expect(ANIMALS.length).toBe(24);
    expect(all.size).toBe(576);
    expect(terminalName(new Set(), () => 0)).toBe("sleeping-goose");
    expect(terminalName(new Set(), () => 0.999)).toBe("humble-dingo");
  });

  it.each([
    ["the name itself", "sleeping-goose"],
    ["a note of that name", "sleeping-goose.md"],
  ])("skips a name taken as %s", (_name, taken) => {
    const draws = [0, 0, 0, 1 / 24];
    let i = 0;
    expect(terminalName(new Set([taken]), () => draws[i++ % draws.length])).toBe("sleeping-whale");
  });

  it("with all 576 names taken, numbers the next one from -2", () => {
    const taken = new Set(all);
    taken.add("sleeping-goose-2");
    expect(terminalName(taken, () => 0)).toBe("sleeping-goose-3");
    const name = terminalName(new Set(all));
    expect(name).toMatch(/^[a-z]+-[a-z]+-2$/);
    expect(all.has(name.slice(0, -2))).toBe(true);
  });
});

describe("draft files", () => {
  it.each([
    ["notes/today", "notes⁄today.md"],
    ["  data.csv ", "data.csv"],
    ["Plan", "Plan.md"],
    ["   ", null],
  ])("%j is saved as %j", (name, expected) => {
    expect(draftFileName(name)).toBe(expected);
  });

  type Answers = Partial<Record<string, string>>;
  const fakeSend = (failures: Answers, calls: unknown[][]) =>
    ((method: string, params: { path: string; kind?: string }) => {
      calls.push([method, params]);
      const failure = failures[method + (params.kind ? ":" + params.kind : "")];
      return failure ? Promise.reject(new Error(failure)) : Promise.resolve(null);
    }) as unknown as SendRequest;

  it.each([
    ["an empty name", {}, "  ", "Enter a file name."],
    [
      "a folder that cannot be made",
      { "fs/create:dir": "permission denied" },
      "a",
      "Couldn't prepare the folder: permission denied",
    ],
    [
      "a file that exists",
      { "fs/create:file": "File exists (os error 17)" },
      "a",
      '"a.md" already exists in this folder.',
    ],
    ["a file that cannot be made", { "fs/create:file": "disk full" }, "a", 'Couldn\'t create "a.md": disk full'],
    ["a body that cannot be written", { "fs/writeFile": "quota" }, "a", 'Couldn\'t write "a.md": quota'],
  ])("fails with its text on %s", async (_name, failures, name, text) => {
    await expect(createDraftFile(fakeSend(failures, []), "/v/lib", name, "body")).rejects.toThrow(text);
  });

  it("creates the folder (an existing one is fine), the file and its body", async () => {
    const calls: unknown[][] = [];
    const path = await createDraftFile(fakeSend({ "fs/create:dir": "already exists" }, calls), "/v/lib", "x/y", "# Hi");
    expect(path).toBe("/v/lib/x⁄y.md");
    expect(calls).toEqual([
      ["fs/create", { path: "/v/lib", kind: "dir" }],
      ["fs/create", { path: "/v/lib/x⁄y.md", kind: "file" }],
      ["fs/writeFile", { path: "/v/lib/x⁄y.md", content: "# Hi" }],
    ]);
    const noBody: unknown[][] = [];
    await createDraftFile(fakeSend({}, noBody), "/v/lib", "z.txt", undefined);
    expect(noBody.map((c) => c[0])).toEqual(["fs/create", "fs/create"]);
  });
});

describe("per-space tabs record", () => {
  const tracker = { slug: "launch", name: "Launch", path: "/v/p/launch" };
  it.each([
    ["not json", "{", {}],
    ["an array", "[]", {}],
    [
      "an active key that is listed",
      JSON.stringify({ w: { editors: ["/a", 3], trackers: [tracker, { slug: "x" }], active: "tracker:launch" } }),
      { w: { editors: ["/a"], trackers: [tracker], active: "tracker:launch" } },
    ],
    [
      "an active key that is not listed falls back to the first",
      JSON.stringify({ w: { editors: ["/a"], trackers: [], active: "terminal:1" } }),
      { w: { editors: ["/a"], trackers: [], active: "editor:/a" } },
    ],
    [
      "an empty entry",
      JSON.stringify({ w: { active: "browser" } }),
      { w: { editors: [], trackers: [], active: null } },
    ],
  ])("reading %s", (_name, text, expected) => {
    expect(parseSpaceTabs(text)).toEqual(expected);
  });
});

describe("deleted files", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const watch = (
    answers: (string | null)[],
    open = ["/v/a.md", "/v/dir/b.md", "/v/c.md"],
    conflict = new Set<string>(),
  ) => {
    const stats: string[] = [];
    const closed: string[] = [];
    let i = 0;
    const w = new DeletedFileWatch({
      openEditors: () => open,
      inConflict: (p) => conflict.has(p),
      stat: (p) => {
        stats.push(p);
        const answer = answers[Math.min(i++, answers.length - 1)];
        return answer === null ? Promise.resolve({}) : Promise.reject(new Error(answer));
      },
      close: (p) => closed.push(p),
    });
    return { w, stats, closed };
  };

  it("checks 200 ms after the last notice, three times 200 ms apart, then closes", async () => {
    const { w, stats, closed } = watch(["io error: No such file or directory"]);
    w.changed("/v/dir");
    await vi.advanceTimersByTimeAsync(150);
    w.changed("/v/dir/b.md");
    await vi.advanceTimersByTimeAsync(199);
    expect(stats).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(stats).toEqual(["/v/dir/b.md"]);
    await vi.advanceTimersByTimeAsync(200);
    expect(stats.length).toBe(2);
    expect(closed).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(stats.length).toBe(3);
    expect(closed).toEqual(["/v/dir/b.md"]);
  });

  it.each([
    ["a file that is back", ["not found", null], 2, []],
    ["a core that cannot stat", ["rpc error -32601: Method not found: fs/stat"], 3, []],
    ["another error", ["permission denied"], 3, []],
    ["a missing file", ["Not Found"], 3, ["/v/a.md"]],
  ])("keeps or closes: %s", async (_name, answers, statCount, expected) => {
    const { w, stats, closed } = watch(answers);
    w.changed("/v/a.md");
    await vi.advanceTimersByTimeAsync(1000);
    expect(stats.length).toBe(statCount);
    expect(closed).toEqual(expected);
  });

  it("never checks a file in conflict, nor one no longer open, and stops with the root", async () => {
    const { w, stats } = watch(["not found"], ["/v/a.md"], new Set(["/v/a.md"]));
    w.changed("/v");
    await vi.advanceTimersByTimeAsync(1000);
    expect(stats).toEqual([]);
    const second = watch(["not found"]);
    second.w.changed("/v/a.md");
    await vi.advanceTimersByTimeAsync(200);
    second.w.stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(second.stats.length).toBe(1);
    expect(second.closed).toEqual([]);
  });

  it.each([
    ["No such file or directory", true],
    ["entry not found", true],
    ["Method not found", false],
    ["permission denied", false],
  ])("%s counts as gone: %s", (text, expected) => {
    expect(isNotFound(new Error(text))).toBe(expected);
  });
});

describe("CSV cells", () => {
  it.each([
    [
      "a,b\n1,2\n",
      [
        ["a", "b"],
        ["1", "2"],
      ],
    ],
    [
      'name,note\r\n"Doe, J","said ""hi""\nthen left"',
      [
        ["name", "note"],
        ["Doe, J", 'said "hi"\nthen left'],
      ],
    ],
    ["a,,c", [["a", "", "c"]]],
    ["", []],
  ])("%j", (text, rows) => {
    expect(csvRows(text)).toEqual(rows);
  });
});
