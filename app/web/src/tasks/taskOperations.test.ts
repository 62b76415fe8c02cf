import { describe, expect, it } from "vitest";
import type { SendRequest } from "../bridge/requests";
import type { AgentRecord } from "../stores/agents";
import { migrateProgressTracker } from "./legacyTracker";
import { taskAssignment } from "./taskAssignment";
import { parseTaskFile, serializeTaskFile, type TaskFile } from "./taskFile";
import {
  assignTask,
  changeTaskStatus,
  newTask,
  NOT_LINKED_TO_AGENT,
  replaceTaskGoals,
  stopTask,
  taskAgentInstructions,
  taskTimestamp,
  uniqueTaskPath,
} from "./taskOperations";

const PATH = "/p/.tavolen/tasks/brief.md";

function task(overrides: Partial<TaskFile> = {}, frontmatter: TaskFile["frontmatter"] = {}): TaskFile {
  return {
    path: PATH,
    title: "Write the brief",
    workstream: "General",
    status: "not_started",
    assignee: "user",
    createdAt: "c",
    updatedAt: "u",
    order: 0,
    goals: [],
    whatYouReview: "",
    timeline: [],
    frontmatter,
    ...overrides,
  };
}

function agent(agentId: string, status: string, label = "other"): AgentRecord {
  return {
    agentId,
    parent: null,
    visibility: "visible",
    status,
    label,
    threadId: "t",
    createdAt: 0,
    ownedResourceCount: 0,
  };
}

describe("taskAssignment", () => {
  const goal = [{ text: "Do it", checked: false }];
  it.each<[string, Partial<TaskFile>, TaskFile["frontmatter"], AgentRecord[], object]>([
    ["plan with goals", { goals: goal }, { tavolen_mode: " Plan " }, [], { kind: "plan_ready", canAssign: false }],
    [
      "plan without goals",
      { goals: [{ text: " ", checked: false }] },
      { tavolen_mode: "plan" },
      [],
      { kind: "not_started" },
    ],
    [
      "planning with its agent",
      { status: "in_progress", assignee: "Tavolen" },
      { tavolen_agent_id: "a1", tavolen_mode: "plan" },
      [agent("a1", "running")],
      { kind: "planning", activeAgentId: "a1", statusLocked: true, canAssign: false },
    ],
    [
      "executing, agent not in the roster counts as active",
      { status: "in_progress", assignee: "tavolen" },
      { tavolen_agent_id: "gone", tavolen_phase: "executing" },
      [],
      { kind: "executing", activeAgentId: "gone", statusLocked: true },
    ],
    [
      "agent finished: in progress with the assistant falls back",
      { status: "in_progress", assignee: "tavolen" },
      { tavolen_agent_id: "a1" },
      [agent("a1", "done")],
      { kind: "not_started", activeAgentId: null, canAssign: true },
    ],
    [
      "linked by the label",
      { status: "in_progress", assignee: "tavolen" },
      {},
      [agent("a2", "running", "[planner]  write THE brief ")],
      { kind: "planning", activeAgentId: "a2" },
    ],
    [
      "two labels alike link none",
      { status: "in_progress", assignee: "tavolen" },
      {},
      [agent("a2", "running", "Write the brief"), agent("a3", "running", "Write the brief")],
      { kind: "not_started", activeAgentId: null },
    ],
    [
      "blocked keeps its linked agent",
      { status: "blocked" },
      { tavolen_agent_id: "a1" },
      [agent("a1", "failed")],
      { kind: "blocked", activeAgentId: "a1" },
    ],
    ["needs review", { status: "needs_review" }, {}, [], { kind: "needs_review", canAssign: false }],
    ["done", { status: "done" }, {}, [], { kind: "done" }],
    [
      "in progress with the user",
      { status: "in_progress", assignee: "user" },
      {},
      [],
      { kind: "in_progress", canAssign: true },
    ],
    ["wont_do", { status: "wont_do" }, {}, [], { kind: "not_started", canAssign: true }],
    ["paused", { status: "paused" }, {}, [], { kind: "not_started" }],
  ])("%s", (_name, overrides, frontmatter, agents, expected) => {
    expect(taskAssignment(task(overrides, frontmatter), agents)).toMatchObject(expected);
  });
});

describe("status and goals", () => {
  it("a status change drops the agent keys, hands the task to the user and records a real change", () => {
    const before = task(
      { status: "in_progress", assignee: "tavolen" },
      { tavolen_mode: "plan", tavolen_agent_id: "a", keep: "x" },
    );
    const after = changeTaskStatus(before, "needs_review", "now");
    expect(after.frontmatter).toEqual({ keep: "x" });
    expect(after.assignee).toBe("user");
    expect(after.timeline).toEqual([
      { at: "now", agent: "You", agentFlavor: "user", action: "Changed the status to Needs review", actionDetails: [] },
    ]);
    expect(changeTaskStatus(after, "needs_review", "later").timeline).toHaveLength(1);
  });

  it("a plan left without goals goes back to not started", () => {
    const plan = task({ status: "needs_review", goals: [{ text: "a", checked: false }] }, { tavolen_mode: "plan" });
    expect(replaceTaskGoals(plan, [{ text: "  ", checked: false }], "now")).toMatchObject({
      status: "not_started",
      goals: [{ text: "  " }],
    });
    expect(replaceTaskGoals(task({ status: "needs_review" }), [], "now").status).toBe("needs_review");
  });
});

describe("paths and new tasks", () => {
  it.each([
    ["Write the Brief!", [], "/p/.tavolen/tasks/write-the-brief.md"],
    ["Write the brief", ["/p/.tavolen/tasks/write-the-brief.md"], "/p/.tavolen/tasks/write-the-brief-2.md"],
    [
      "write the brief",
      ["/p/.tavolen/tasks/write-the-brief.md", "/p/.tavolen/tasks/write-the-brief-2.md"],
      "/p/.tavolen/tasks/write-the-brief-3.md",
    ],
    ["?!…", [], "/p/.tavolen/tasks/task.md"],
    ["Café déjà vu", [], "/p/.tavolen/tasks/caf-d-j-vu.md"],
  ])("uniqueTaskPath(%j)", (title, taken, path) => {
    expect(uniqueTaskPath("/p/", title, taken)).toBe(path);
  });

  it("a new task comes after the largest order", () => {
    const created = newTask("/p", "  Next  ", [task({ order: 4 }), task({ order: undefined })], [], "now");
    expect(created).toMatchObject({
      title: "Next",
      order: 5,
      status: "not_started",
      assignee: "user",
      workstream: "General",
    });
    expect(created.path).toBe("/p/.tavolen/tasks/next.md");
    expect(newTask("/p", "First", [], [], "now").order).toBe(0);
    const written = serializeTaskFile(created);
    expect(
      written.startsWith('---\ntype: project_task\ntitle: "Next"\nworkstream: "General"\nstatus: not_started\n'),
    ).toBe(true);
  });

  it("time stamps use the locale's long form", () => {
    const stamp = taskTimestamp(new Date(2026, 2, 3, 21, 5), "en-US");
    expect(stamp).toMatch(/^March 3, 2026(,| at) 9:05\s?PM$/);
  });
});

describe("agent instructions", () => {
  it.each([
    ["plan", 'Design the plan for the task "Write the brief."', "When the goals are ready"],
    ["execute", 'Plan and execute the task "Write the brief."', "Finish with status done"],
  ] as const)("%s", (mode, first, closing) => {
    const lines = taskAgentInstructions(task(), mode).split("\n");
    expect(lines[0]).toBe(first);
    expect(lines[1]).toBe(`Work from the shared project task file at ${PATH}.`);
    expect(lines.at(-1)).toContain(closing);
  });

  it("an untitled task is named as such", () => {
    expect(taskAgentInstructions(task({ title: "" }), "plan").split("\n")[0]).toBe(
      'Design the plan for the task "Untitled task."',
    );
  });
});

// A core that keeps files in memory and records every call; `fail` makes a
// method reject.
function fakeCore(files: Record<string, string>, fail: Partial<Record<string, string>> = {}) {
  const calls: [string, unknown][] = [];
  const send = (async (method: string, params?: unknown) => {
    calls.push([method, params]);
    if (fail[method]) throw new Error(fail[method]);
    const p = params as { path: string; content: string };
    if (method === "fs/readFile") return { content: files[p.path] };
    if (method === "fs/writeFile") {
      files[p.path] = p.content;
      return null;
    }
    if (method === "agent/spawn") return { agentId: "agent-7" };
    return null;
  }) as SendRequest;
  return { send, calls, files };
}

describe("handing a task to an agent", () => {
  const original =
    serializeTaskFile(task({ status: "paused" }, { tavolen_phase: "executing" })) + "\n## Notes\n\nkept\n";

  it("writes the hand-off, spawns the agent and links it", async () => {
    const core = fakeCore({ [PATH]: original });
    const linked = await assignTask(core.send, parseTaskFile(original, PATH), "execute", () => "now");
    expect(core.calls.map(([method]) => method)).toEqual([
      "fs/readFile",
      "fs/writeFile",
      "agent/spawn",
      "fs/readFile",
      "fs/writeFile",
    ]);
    expect(core.calls[2][1]).toMatchObject({
      label: "Write the brief",
      visibility: "visible",
      scope: "active_root_only",
      flavor: "builder",
    });
    const stored = parseTaskFile(core.files[PATH], PATH);
    expect(stored).toMatchObject({ status: "in_progress", assignee: "tavolen" });
    expect(stored.frontmatter).toMatchObject({
      tavolen_mode: "execute",
      tavolen_phase: "executing",
      tavolen_agent_id: "agent-7",
    });
    expect(stored.timeline.at(-1)?.action).toBe("Handed this task off to Tavolen");
    expect(core.files[PATH]).toContain("## Notes\n\nkept");
    expect(linked.frontmatter.tavolen_agent_id).toBe("agent-7");
  });

  it("rolls the file back after a refused spawn", async () => {
    const core = fakeCore({ [PATH]: original }, { "agent/spawn": "Not yet available" });
    await expect(assignTask(core.send, parseTaskFile(original, PATH), "plan", () => "now")).rejects.toThrow(
      "Not yet available",
    );
    expect(core.files[PATH]).toBe(serializeTaskFile(parseTaskFile(original, PATH), original));
    expect(parseTaskFile(core.files[PATH], PATH)).toMatchObject({ status: "paused", assignee: "user" });
    expect(parseTaskFile(core.files[PATH], PATH).frontmatter.tavolen_agent_id).toBeUndefined();
    expect(core.calls.some(([method]) => method === "agent/cancel")).toBe(false);
  });

  it("cancels the spawned agent when linking it fails", async () => {
    const core = fakeCore({ [PATH]: original });
    let reads = 0;
    const send = (async (method: string, params?: unknown) => {
      if (method === "fs/readFile" && ++reads === 2) throw new Error("disk gone");
      return (core.send as (m: string, p?: unknown) => Promise<unknown>)(method, params);
    }) as SendRequest;
    await expect(assignTask(send, parseTaskFile(original, PATH), "plan", () => "now")).rejects.toThrow("disk gone");
    expect(core.calls).toContainEqual(["agent/cancel", { agentId: "agent-7" }]);
    expect(parseTaskFile(core.files[PATH], PATH).status).toBe("paused");
  });
});

describe("stopping", () => {
  it("cancels the agent and gives the task back to the user", async () => {
    const file = serializeTaskFile(
      task({ status: "in_progress", assignee: "tavolen" }, { tavolen_agent_id: "a9", tavolen_mode: "plan" }),
    );
    const core = fakeCore({ [PATH]: file });
    const stopped = await stopTask(core.send, parseTaskFile(file, PATH), undefined, () => "now");
    expect(core.calls[0]).toEqual(["agent/cancel", { agentId: "a9" }]);
    expect(stopped).toMatchObject({ status: "not_started", assignee: "user", updatedAt: "now" });
    expect(stopped.frontmatter.tavolen_agent_id).toBeUndefined();
    expect(stopped.timeline.at(-1)?.action).toBe("Stopped Tavolen for this task");
  });

  it("refuses without an agent id", async () => {
    const core = fakeCore({});
    await expect(stopTask(core.send, task())).rejects.toThrow(NOT_LINKED_TO_AGENT);
    expect(core.calls).toEqual([]);
  });
});

describe("migrateProgressTracker", () => {
  it("turns each table row into a task", () => {
    const legacy = [
      "# Tracker",
      "",
      "| Task | Status | Assignee |",
      "|:---|---|---:|",
      "| **Draft** the `outline` | In Progress | [Ann](mailto:a) |",
      "| | | |",
      "| Review<br>notes | TODO | |",
      "| Ship | done | bob |",
      "not a row",
      "| after | the | table |",
    ].join("\n");
    const tasks = migrateProgressTracker(legacy, "/p", "now");
    expect(tasks.map((t) => [t.title, t.status, t.assignee, t.order, t.path])).toEqual([
      ["Draft the outline", "in_progress", "Ann", 1, "/p/.tavolen/tasks/draft-the-outline.md"],
      ["Review notes", "not_started", "unassigned", 2, "/p/.tavolen/tasks/review-notes.md"],
      ["Ship", "done", "bob", 3, "/p/.tavolen/tasks/ship.md"],
    ]);
    expect(tasks[2].goals).toEqual([{ text: "Ship", checked: true }]);
    expect(tasks[0].timeline[0]).toEqual({
      at: "now",
      agent: "Tavolen",
      agentFlavor: "supervisor",
      action: "Migrated legacy progress tracker row",
      actionDetails: [{ label: "progress_tracker.md" }],
    });
  });

  it("numbers untitled rows and keeps alike titles apart", () => {
    const legacy = "| Task | Status |\n| --- | --- |\n| | todo |\n| Same | x |\n| Same | y |";
    expect(migrateProgressTracker(legacy, "/p", "now").map((t) => [t.title, t.path])).toEqual([
      ["Task 1", "/p/.tavolen/tasks/task-1.md"],
      ["Same", "/p/.tavolen/tasks/same.md"],
      ["Same", "/p/.tavolen/tasks/same-2.md"],
    ]);
  });

  it("reads nothing from a text without a table", () => {
    expect(migrateProgressTracker("| only | one line |\nplain", "/p", "now")).toEqual([]);
  });
});
