import { describe, expect, it } from "vitest";
import type { SendRequest } from "../bridge/requests";
import { parseTaskFile, type TaskFile } from "./taskFile";
import { loadTaskList, touchesTaskList } from "./trackerLoad";
import { deleteQuestion, nextSort, visibleTasks, type TrackerSort } from "./trackerTable";

const DIR = "/p/.tavolen/tasks";

function task(title: string, status: string, order?: number): TaskFile {
  const file = `---\ntitle: "${title}"\nstatus: ${status}\n${order === undefined ? "" : `order: ${order}\n`}---\n`;
  return parseTaskFile(file, `${DIR}/${title.toLowerCase()}.md`);
}

const TASKS = [
  task("bravo", "done", 1),
  task("Älpha", "blocked", 2),
  task("charlie", "paused"),
  task("delta", "not_started", 0),
];
const titleOf = (t: TaskFile) => t.title;

describe("the tracker's table", () => {
  it.each<[string, boolean, TrackerSort, string[]]>([
    ["by order, a missing one as 0", false, { column: null, direction: "asc" }, ["charlie", "delta", "bravo", "Älpha"]],
    ["by order, reversed", false, { column: null, direction: "desc" }, ["Älpha", "bravo", "delta", "charlie"]],
    [
      "by title, ignoring case and accents",
      false,
      { column: "title", direction: "asc" },
      ["Älpha", "bravo", "charlie", "delta"],
    ],
    [
      "by status order, unknown last",
      false,
      { column: "status", direction: "asc" },
      ["delta", "Älpha", "bravo", "charlie"],
    ],
    ["by status, reversed", false, { column: "status", direction: "desc" }, ["charlie", "bravo", "Älpha", "delta"]],
    ["without completed ones", true, { column: "title", direction: "asc" }, ["Älpha", "charlie", "delta"]],
  ])("%s", (_, hide, sort, titles) => {
    expect(visibleTasks(TASKS, hide, sort, titleOf).map(titleOf)).toEqual(titles);
  });

  it.each<[TrackerSort, "title" | "status", TrackerSort]>([
    [{ column: null, direction: "asc" }, "title", { column: "title", direction: "asc" }],
    [{ column: "title", direction: "asc" }, "title", { column: "title", direction: "desc" }],
    [{ column: "title", direction: "desc" }, "title", { column: "title", direction: "asc" }],
    [{ column: "title", direction: "desc" }, "status", { column: "status", direction: "asc" }],
  ])("pressing a header: %j then %s gives %j", (sort, column, next) => {
    expect(nextSort(sort, column)).toEqual(next);
  });

  it.each([
    [1, "Delete 1 selected task?"],
    [2, "Delete 2 selected tasks?"],
  ])("deleting %i asks %j", (count, question) => {
    expect(deleteQuestion(count)).toBe(question);
  });

  it.each([
    ["/p/.tavolen/tasks/a.md", true],
    ["/p/.tavolen/progress_tracker.md", true],
    ["/p/.tavolen/tasks", false],
    ["/p/.tavolen/tasksx/a.md", false],
    ["/other/.tavolen/tasks/a.md", false],
  ])("a change of %s concerns the list: %s", (path, touches) => {
    expect(touchesTaskList("/p", path)).toBe(touches);
  });
});

// A core over an in-memory directory; methods in `fail` reject.
function fakeCore(files: Record<string, string>, fail: string[] = []) {
  const calls: [string, unknown][] = [];
  const send = (async (method: string, params?: unknown) => {
    calls.push([method, params]);
    if (fail.includes(method)) throw new Error(method + " failed");
    const p = params as { path: string; content: string; from: string; to: string };
    if (method === "fs/tree") {
      const names = Object.keys(files)
        .filter((f) => f.startsWith(p.path + "/"))
        .map((f) => f.slice(p.path.length + 1));
      if (names.length === 0) throw new Error("No such file or directory");
      return { entries: names.map((name) => ({ name, kind: name.includes("/") ? "dir" : "file" })) };
    }
    if (method === "fs/readFile") {
      if (!(p.path in files)) throw new Error("No such file or directory");
      return { content: files[p.path] };
    }
    if (method === "fs/writeFile") files[p.path] = p.content;
    if (method === "fs/move") {
      if (!(p.from in files)) throw new Error("No such file or directory");
      files[p.to] = files[p.from];
      delete files[p.from];
    }
    return null;
  }) as SendRequest;
  return { send, calls, files };
}

const LEGACY = "/p/.tavolen/progress_tracker.md";
const TABLE = "| Task | Status |\n| --- | --- |\n| One | done |\n| Two | |\n";

describe("loading the list", () => {
  it("reads every Markdown file, sorted, and moves an old table aside once", async () => {
    const core = fakeCore({
      [`${DIR}/b.md`]: '---\ntitle: "B"\norder: 2\n---\n',
      [`${DIR}/a.md`]: '---\ntitle: "A"\norder: 1\n---\n',
      [`${DIR}/notes.txt`]: "x",
      [LEGACY]: TABLE,
    });
    const checked = new Set<string>();
    const first = await loadTaskList(core.send, "/p", checked, () => "now");
    expect(first.tasks.map((t) => t.title)).toEqual(["A", "B"]);
    expect(first.migrated).toBe(false);
    expect(core.files[LEGACY + ".migrated"]).toBe(TABLE);
    await loadTaskList(core.send, "/p", checked, () => "now");
    expect(core.calls.filter(([method]) => method === "fs/move")).toHaveLength(1);
  });

  it("converts an old table when there is no task file", async () => {
    const core = fakeCore({ [LEGACY]: TABLE });
    const loaded = await loadTaskList(core.send, "/p", new Set(), () => "now");
    expect(loaded.migrated).toBe(true);
    expect(loaded.tasks.map((t) => [t.title, t.status])).toEqual([
      ["One", "done"],
      ["Two", "not_started"],
    ]);
    expect(parseTaskFile(core.files[`${DIR}/one.md`], `${DIR}/one.md`).goals).toEqual([{ text: "One", checked: true }]);
    expect(LEGACY in core.files).toBe(false);
    expect(core.files[LEGACY + ".migrated"]).toBe(TABLE);
  });

  it.each<[string, Record<string, string>]>([
    ["no tasks directory and no old table", {}],
    ["an old file without a table", { [LEGACY]: "# Notes\n" }],
  ])("is empty with %s", async (_, files) => {
    const core = fakeCore(files);
    expect(await loadTaskList(core.send, "/p", new Set(), () => "now")).toEqual({ tasks: [], migrated: false });
    expect(core.calls.some(([method]) => method === "fs/writeFile" || method === "fs/move")).toBe(false);
  });

  it("fails with the core's text when a task file cannot be read", async () => {
    const core = fakeCore({ [`${DIR}/a.md`]: "x" }, ["fs/readFile"]);
    await expect(loadTaskList(core.send, "/p", new Set())).rejects.toThrow("fs/readFile failed");
  });
});
