import { describe, expect, it } from "vitest";
import {
  canceledCount,
  chatThreadOfAgent,
  parseAgentLabel,
  scopeFilter,
  steeringRules,
  threadWorker,
  agentTree,
  type AgentRecord,
} from "./agents";
import { AgentStore } from "./agentStore";
import { applyFinishedLeafLimit, reduceAgentEvent } from "./agentReducer";
import { approvalsFromQueue } from "./approvalsStore";

function agent(agentId: string, parent: string | null, extra: Partial<AgentRecord> = {}): AgentRecord {
  return {
    agentId,
    parent,
    visibility: "visible",
    status: "running",
    label: agentId,
    threadId: "t-" + agentId,
    createdAt: 0,
    ownedResourceCount: 0,
    ...extra,
  };
}

describe("parseAgentLabel", () => {
  it.each([
    ["[cli:codex] Fix tests", { cli: "codex", label: "Fix tests" }],
    ["[cli:codex]", { cli: "codex", label: "codex" }],
    ["[builder]", { flavor: "builder", label: "builder" }],
    ["[builder]Write docs", { flavor: "builder", label: "Write docs" }],
    ["[re-view_2]  Check  ", { flavor: "re-view_2", label: "Check" }],
    ["[-bad] text", { label: "[-bad] text" }],
    ["plain label", { label: "plain label" }],
  ])("%s", (label, expected) => {
    expect(parseAgentLabel(label)).toEqual(expected);
  });
});

describe("agent helpers", () => {
  const agents = [
    agent("a", "agent:root:T1", { label: "[builder] Alpha" }),
    agent("b", "a", { label: "Beta" }),
    agent("x", "y"),
    agent("y", "x"),
    agent("orphan", "ghost"),
  ];

  it("routes a helper to the chat thread of its first root ancestor", () => {
    expect(chatThreadOfAgent(agents, "a")).toEqual({ chatThread: "T1", label: "Alpha" });
    expect(chatThreadOfAgent(agents, "b")).toEqual({ chatThread: "T1", label: "Beta", parentAgentId: "a" });
    expect(chatThreadOfAgent(agents, "x")).toBeUndefined();
    expect(chatThreadOfAgent(agents, "orphan")).toBeUndefined();
    expect(chatThreadOfAgent(agents, "nobody")).toBeUndefined();
    expect(chatThreadOfAgent([agent("e", "agent:root:")], "e")).toBeUndefined();
  });

  it("scope filter walks up parents and treats cycles as outside", () => {
    const ids = scopeFilter(agents, new Set(["a"])).map((a) => a.agentId);
    expect(ids).toEqual(["a", "b"]);
    expect(scopeFilter(agents, new Set(["zzz"]))).toEqual([]);
  });

  it("agents that name each other as parent have no top node", () => {
    const tops = agentTree([agent("x", "y"), agent("y", "x")]);
    expect(tops).toEqual([]);
  });

  it("steering rules", () => {
    expect(steeringRules("done", false, "a")).toEqual({
      canRedirect: false,
      canCancel: false,
      reason: "This agent has already finished.",
    });
    expect(steeringRules("running", false, "agent:root:T").canCancel).toBe(false);
    expect(steeringRules("running", true, "a").reason).toBe(
      "This is the conversation's root — steer one of its agents instead.",
    );
    expect(steeringRules("running", false, "a")).toEqual({ canRedirect: true, canCancel: true });
  });

  it("thread worker prefers a live agent, else the newest", () => {
    const list = [
      agent("w1", "p", { threadId: "T", status: "done", createdAt: 5 }),
      agent("w2", "p", { threadId: "T", status: "failed", createdAt: 9 }),
    ];
    expect(threadWorker(list, "T")?.agentId).toBe("w2");
    expect(threadWorker([...list, agent("w3", "p", { threadId: "T", createdAt: 1 })], "T")?.agentId).toBe("w3");
    expect(threadWorker(list, "other")).toBeUndefined();
  });
});

describe("agent event reduction", () => {
  it("statusChanged to done clears the tool and waiting list; back to running leaves the tool absent", () => {
    let list = [agent("a", null, { currentTool: "shell_run", waitingFor: ["b"] })];
    list = reduceAgentEvent(list, { kind: "statusChanged", agentId: "a", status: "done" });
    expect(list[0]).not.toHaveProperty("currentTool");
    expect(list[0]).not.toHaveProperty("waitingFor");
    list = reduceAgentEvent(list, { kind: "statusChanged", agentId: "a", status: "running" });
    expect(list[0].status).toBe("running");
    expect(list[0]).not.toHaveProperty("currentTool");
  });

  it("statusChanged to running keeps the current tool", () => {
    const list = reduceAgentEvent([agent("a", null, { currentTool: "t", waitingFor: ["x"] })], {
      kind: "statusChanged",
      agentId: "a",
      status: "running",
    });
    expect(list[0].currentTool).toBe("t");
    expect(list[0]).not.toHaveProperty("waitingFor");
  });

  it("spawned replaces in place keeping resources, waiting list and tool", () => {
    const before = [
      agent("a", null, { ownedResourceCount: 3, currentTool: "t", waitingFor: ["q"], status: "done" }),
      agent("z", null),
    ];
    const after = reduceAgentEvent(before, {
      kind: "spawned",
      agentId: "a",
      parent: null,
      visibility: "hidden",
      label: "New",
      threadId: "T9",
      createdAt: 7,
    });
    expect(after.map((a) => a.agentId)).toEqual(["a", "z"]);
    expect(after[0]).toMatchObject({
      status: "running",
      label: "New",
      ownedResourceCount: 3,
      currentTool: "t",
      waitingFor: ["q"],
      visibility: "hidden",
    });
  });

  it("retired zeroes resources and removes the agent from every waiting list", () => {
    const list = reduceAgentEvent(
      [
        agent("a", null, { ownedResourceCount: 2, currentTool: "t" }),
        agent("b", null, { waitingFor: ["a"] }),
        agent("c", null, { waitingFor: ["a", "d"] }),
      ],
      { kind: "retired", agentId: "a" },
    );
    expect(list[0].ownedResourceCount).toBe(0);
    expect(list[0]).not.toHaveProperty("currentTool");
    expect(list[1]).not.toHaveProperty("waitingFor");
    expect(list[2].waitingFor).toEqual(["d"]);
  });

  it("events for unknown agents and other kinds change nothing", () => {
    const list = [agent("a", null)];
    expect(reduceAgentEvent(list, { kind: "statusChanged", agentId: "zz", status: "done" })).toBe(list);
    expect(
      reduceAgentEvent(list, { kind: "toolStarted", agentId: "a", toolUseId: "u", name: "shell_run", input: {} }),
    ).toBe(list);
  });

  it("drops the oldest finished leaf beyond 500, never a finished agent with a child", () => {
    const list: AgentRecord[] = [agent("parent", null, { status: "done", createdAt: 0 })];
    for (let i = 0; i < 500; i++)
      list.push(
        agent("leaf" + String(i).padStart(3, "0"), i === 0 ? "parent" : null, { status: "done", createdAt: i + 1 }),
      );
    const after = reduceAgentEvent(list, {
      kind: "spawned",
      agentId: "new",
      parent: null,
      visibility: "visible",
      label: "n",
      threadId: "t",
      createdAt: 999,
    });
    expect(after.length).toBe(list.length + 1);
    const done = [...list, agent("late", null, { status: "canceled", createdAt: 1000 })];
    const trimmed = reduceAgentEvent(done, {
      kind: "spawned",
      agentId: "new",
      parent: null,
      visibility: "visible",
      label: "n",
      threadId: "t",
      createdAt: 999,
    });
    expect(trimmed.some((a) => a.agentId === "parent")).toBe(true);
    expect(trimmed.some((a) => a.agentId === "leaf000")).toBe(false);
    expect(trimmed.some((a) => a.agentId === "leaf001")).toBe(true);
    expect(trimmed.length).toBe(done.length);
  });

  it("orders finished leaves with equal times by agent id", () => {
    const list = [
      agent("b", null, { status: "done", createdAt: 1 }),
      agent("a", null, { status: "done", createdAt: 1 }),
      agent("c", null, { status: "done", createdAt: 2 }),
    ];
    expect(applyFinishedLeafLimit(list, 2).map((a) => a.agentId)).toEqual(["b", "c"]);
  });
});

describe("agent store", () => {
  it("replays events that arrived before the list onto it", () => {
    const store = new AgentStore();
    const seen: (AgentRecord[] | null)[] = [];
    store.subscribe((s) => seen.push(s.agents));
    store.event({ kind: "statusChanged", agentId: "a", status: "done" });
    expect(seen).toEqual([]);
    store.seed([agent("a", null)]);
    expect(store.getState().agents?.[0].status).toBe("done");
    store.event({ kind: "currentToolChanged", agentId: "a", tool: "x" });
    expect(store.getState().agents?.[0].currentTool).toBe("x");
  });

  it("discards queued events when the list fails, and later events start from empty", () => {
    const store = new AgentStore();
    store.event({
      kind: "spawned",
      agentId: "a",
      parent: null,
      visibility: "visible",
      label: "A",
      threadId: "t",
      createdAt: 1,
    });
    store.seedError("rpc error -32603: boom");
    expect(store.getState()).toEqual({ agents: null, error: "rpc error -32603: boom" });
    store.event({
      kind: "spawned",
      agentId: "b",
      parent: null,
      visibility: "visible",
      label: "B",
      threadId: "t",
      createdAt: 1,
    });
    expect(store.getState().agents?.map((a) => a.agentId)).toEqual(["b"]);
    expect(store.getState().error).toBeNull();
  });
});

describe("approvals from the queue", () => {
  it("keeps well-formed tool calls and counts every item", () => {
    const items = [
      {
        id: 1,
        kind: "tool_call",
        payload: { toolUseId: "tu1", name: "fs_write", input: { path: "a" }, agentId: "agent:root:T" },
        created_at: 42,
      },
      { id: 2, kind: "skill_proposal", payload: { name: "s" } },
      { id: 3, kind: "tool_call", payload: { name: "no id" } },
      { id: 4, kind: "tool_call", payload: { toolUseId: "tu4", name: "x", agentId: 7 }, created_at: "soon" },
    ];
    expect(approvalsFromQueue(items)).toEqual([
      {
        source: "queue",
        queueRowId: 1,
        toolUseId: "tu1",
        name: "fs_write",
        input: { path: "a" },
        agentId: "agent:root:T",
        createdAt: 42,
      },
      { source: "queue", queueRowId: 4, toolUseId: "tu4", name: "x", input: undefined, createdAt: 0 },
    ]);
  });
});

describe("canceledCount", () => {
  it.each([
    [{ canceled: ["a", "b"] }, 2],
    [{ canceled: [] }, 0],
    [{ canceled: 3 }, 3],
    [{ canceled: "x" }, 0],
    [null, 0],
  ])("%j → %d", (result, count) => expect(canceledCount(result)).toBe(count));
});
