import { describe, expect, it } from "vitest";
import { driveBadgeColours, driveTypeLabel } from "./drive";
import { checkGoogleClient, readGoogleClient } from "./googleClient";
import { importLocalPaths, type LocalImportDeps } from "./importLocal";
import {
  importSummaryText,
  lastPathSegment,
  mergeImportSummaries,
  resultAlert,
  reviewEntry,
  shortPath,
  withoutImported,
  type ImportSummary,
} from "./importSummary";

const summary = (over: Partial<ImportSummary>): ImportSummary => ({ imported: [], skipped: 0, ...over });
const repo = (path: string, slug = "s") => ({
  path,
  sourcePath: path,
  kind: "git" as const,
  slug,
  name: lastPathSegment(path),
});

describe("mergeImportSummaries", () => {
  const a = summary({
    imported: ["/v/a.md", "/v/b.md"],
    importedItems: [
      { path: "/v/a.md", sourcePath: "/src/a.md" },
      { path: "/v/b.md", sourcePath: "/src/b.md" },
    ],
    skipped: 1,
    skippedItems: [{ path: "/src/.DS_Store", reason: "hidden" }],
  });

  it.each([
    ["a absent", null, a, a],
    ["b absent", a, undefined, a],
    ["both absent", null, null, null],
  ])("with %s the other side is the answer", (_, x, y, want) => {
    expect(mergeImportSummaries(x, y)).toEqual(want);
  });

  it("keeps a's order, appends b's new entries and drops duplicates by path", () => {
    const b = summary({
      imported: ["/v/b.md", "/v/c.md"],
      importedItems: [
        { path: "/v/b.md", sourcePath: "/elsewhere/b.md" },
        { path: "/v/c.md", sourcePath: "/src/c.md" },
      ],
      referencedItems: [repo("/code/app")],
    });
    const merged = mergeImportSummaries(a, b)!;
    expect(merged.imported).toEqual(["/v/a.md", "/v/b.md", "/v/c.md"]);
    expect(merged.importedItems).toEqual([
      { path: "/v/a.md", sourcePath: "/src/a.md" },
      { path: "/v/b.md", sourcePath: "/src/b.md" },
      { path: "/v/c.md", sourcePath: "/src/c.md" },
    ]);
    expect(merged.referencedItems).toEqual([repo("/code/app")]);
  });

  it("builds absent imported items from the imported paths", () => {
    const merged = mergeImportSummaries(summary({ imported: ["/v/x"] }), summary({ imported: ["/v/y", "/v/x"] }))!;
    expect(merged.importedItems).toEqual([
      { path: "/v/x", sourcePath: "/v/x" },
      { path: "/v/y", sourcePath: "/v/y" },
    ]);
  });

  it.each([
    [
      "same path and reason once, another reason kept",
      [{ path: "/p", reason: "hidden" }],
      [
        { path: "/p", reason: "hidden" },
        { path: "/p", reason: "too large" },
      ],
      2,
    ],
    ["one side without a list still counts the merged list", [{ path: "/p", reason: "r" }], undefined, 1],
  ])("skipped items: %s", (_, left, right, count) => {
    const merged = mergeImportSummaries(
      summary({ skipped: 5, skippedItems: left }),
      summary({ skipped: 7, skippedItems: right }),
    )!;
    expect(merged.skipped).toBe(count);
    expect(merged.skippedItems).toHaveLength(count);
  });

  it("sums the counts when neither side lists skipped items", () => {
    expect(mergeImportSummaries(summary({ skipped: 2 }), summary({ skipped: 3 }))!.skipped).toBe(5);
  });

  it("a pair key with a separator in its texts does not collide", () => {
    const merged = mergeImportSummaries(
      summary({ skippedItems: [{ path: "a\u0000b", reason: "c" }] }),
      summary({ skippedItems: [{ path: "a", reason: "b\u0000c" }] }),
    )!;
    expect(merged.skippedItems).toHaveLength(2);
  });
});

describe("summary text and alert", () => {
  it.each([
    [
      summary({ imported: ["/a", "/b", "/c"], referencedItems: [repo("/r")], skipped: 2 }),
      "success",
      "Imported 3 files. Linked 1 Git repo. Skipped 2.",
    ],
    [summary({ imported: ["/a"] }), "success", "Imported 1 file."],
    [summary({ referencedItems: [repo("/r"), repo("/q")] }), "success", "Linked 2 Git repos."],
    [summary({ skipped: 1 }), "info", "No files imported. Skipped 1."],
    [summary({}), "info", "No files imported."],
  ])("%#: %s", (s, severity, text) => {
    expect(resultAlert(s)).toEqual({ severity, text });
  });

  it("the summary line alone leaves out the skipped count", () => {
    expect(importSummaryText(summary({ imported: ["/a", "/b"], skipped: 4 }))).toBe("Imported 2 files.");
  });

  it("removing a file takes it from both lists", () => {
    const s = summary({
      imported: ["/v/a", "/v/b"],
      importedItems: [
        { path: "/v/a", sourcePath: "/s/a" },
        { path: "/v/b", sourcePath: "/s/b" },
      ],
    });
    expect(withoutImported(s, "/v/a")).toMatchObject({
      imported: ["/v/b"],
      importedItems: [{ path: "/v/b", sourcePath: "/s/b" }],
    });
  });
});

describe("paths", () => {
  it.each([
    ["/a/b/c", "/a/b/c", "c"],
    ["/home/ada/notes/plan.md", "…/ada/notes/plan.md", "plan.md"],
    ["a//b///c/d/", "…/b/c/d", "d"],
    ["/", "/", "/"],
    ["", "", ""],
    ["file.txt", "file.txt", "file.txt"],
  ])("%j", (path, short, last) => {
    expect(shortPath(path)).toBe(short);
    expect(lastPathSegment(path)).toBe(last);
  });

  it.each([
    ["/home/ada/Sales.CSV", "Sales.CSV", true],
    ["C:\\data\\report.csv", "report.csv", true],
    ["/home/ada/notes/", "notes", false],
    ["/home/ada/csv", "csv", false],
    ["/", "/", false],
  ])("review entry of %j", (path, name, isCsv) => {
    expect(reviewEntry(path)).toEqual({ path, name, isCsv, csvText: null });
  });
});

describe("Drive files", () => {
  it.each([
    ["application/vnd.google-apps.folder", "Google Drive folder", "#5f6368"],
    ["application/vnd.google-apps.document", "Google Doc", "#1a73e8"],
    ["application/vnd.google-apps.spreadsheet", "Google Sheet", "#188038"],
    ["application/vnd.google-apps.presentation", "Google Slides", "#f9ab00"],
    ["application/pdf", "application/pdf", "var(--accent)"],
    ["", "Drive file", "var(--accent)"],
  ])("%j", (mime, label, icon) => {
    expect(driveTypeLabel(mime)).toBe(label);
    expect(driveBadgeColours(mime).icon).toBe(icon);
  });
});

describe("Google client settings", () => {
  it.each([
    [{ clientId: "", clientSecret: "" }, "Error: Missing Google OAuth client id in the app build."],
    [{ clientId: "", clientSecret: "s" }, "Error: Missing Google OAuth client id in the app build."],
    [{ clientId: "id", clientSecret: "" }, "Error: Missing Google OAuth client secret in the app build."],
  ])("%j stops with its text", (client, text) => {
    expect(() => checkGoogleClient(client)).toThrow();
    try {
      checkGoogleClient(client);
    } catch (error) {
      expect(String(error)).toBe(text);
    }
  });

  it("reads both settings; unreadable or non-text values count as empty", async () => {
    const values: Record<string, unknown> = {
      "onboarding.googleClientId": " id-1 ",
      "onboarding.googleClientSecret": 7,
    };
    const request = ((_: string, p: { key: string }) =>
      p.key in values
        ? Promise.resolve({ key: p.key, value: values[p.key] })
        : Promise.reject(new Error("no"))) as never;
    expect(await readGoogleClient(request)).toEqual({ clientId: "id-1", clientSecret: "" });
    delete values["onboarding.googleClientId"];
    expect(await readGoogleClient(request)).toEqual({ clientId: "", clientSecret: "" });
  });
});

describe("importLocalPaths", () => {
  function deps(repos: string[], failing: Record<string, string> = {}) {
    const calls: string[] = [];
    const d: LocalImportDeps = {
      detectGitRepos: async (paths) => {
        calls.push("detect " + paths.join(","));
        return repos;
      },
      importPaths: async (paths) => {
        calls.push("copy " + paths.join(","));
        return summary({
          imported: paths.map((p) => "/vault/" + lastPathSegment(p)),
          importedItems: paths.map((p) => ({ path: "/vault/" + lastPathSegment(p), sourcePath: p })),
          skippedItems: [],
        });
      },
      linkRepo: async (path) => {
        calls.push("link " + path);
        if (failing[path]) throw new Error(failing[path]);
        return { slug: lastPathSegment(path) };
      },
    };
    return { d, calls };
  }

  it("answers none for no paths and calls nothing", async () => {
    const { d, calls } = deps([]);
    expect(await importLocalPaths([], d)).toBeNull();
    expect(calls).toEqual([]);
  });

  it("links repositories one after another and copies the rest in one call", async () => {
    const { d, calls } = deps(["/code/app", "/code/lib"]);
    const result = (await importLocalPaths(["/code/app", "/docs/a.md", "/code/lib", "/docs/b.csv"], d))!;
    expect(calls).toEqual([
      "detect /code/app,/docs/a.md,/code/lib,/docs/b.csv",
      "copy /docs/a.md,/docs/b.csv",
      "link /code/app",
      "link /code/lib",
    ]);
    expect(result.imported).toEqual(["/vault/a.md", "/vault/b.csv"]);
    expect(result.referencedItems).toEqual([repo("/code/app", "app"), repo("/code/lib", "lib")]);
    expect(resultAlert(result).text).toBe("Imported 2 files. Linked 2 Git repos.");
  });

  it("only repositories: no copy call", async () => {
    const { d, calls } = deps(["/code/app"]);
    const result = (await importLocalPaths(["/code/app"], d))!;
    expect(calls).toEqual(["detect /code/app", "link /code/app"]);
    expect(resultAlert(result)).toEqual({ severity: "success", text: "Linked 1 Git repo." });
  });

  it("a failed link is skipped with its reason, not an error", async () => {
    const { d } = deps(["/code/app"], { "/code/app": "already linked" });
    const result = (await importLocalPaths(["/code/app"], d))!;
    expect(result.skippedItems).toEqual([{ path: "/code/app", reason: "could not link Git repo: already linked" }]);
    expect(resultAlert(result)).toEqual({ severity: "info", text: "No files imported. Skipped 1." });
  });

  it("a rejected detection rejects the whole import and links nothing", async () => {
    const { d, calls } = deps(["/code/app"]);
    d.detectGitRepos = () => Promise.reject(new Error("no git"));
    await expect(importLocalPaths(["/code/app", "/a"], d)).rejects.toThrow("no git");
    expect(calls).toEqual([]);
  });

  it("a rejected copy rejects before any link", async () => {
    const { d, calls } = deps(["/code/app"]);
    d.importPaths = () => Promise.reject(new Error("disk full"));
    await expect(importLocalPaths(["/code/app", "/a"], d)).rejects.toThrow("disk full");
    expect(calls).toEqual(["detect /code/app,/a"]);
  });
});
