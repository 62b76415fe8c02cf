import { describe, expect, it } from "vitest";
import type { AgentRecord } from "./agents";
import { reviewCount, TaskListReader, type TaskListState } from "./taskList";

const agent = (agentId: string, status: string, parent: string | null = "agent:root:T"): AgentRecord => ({
  agentId,
  parent,
  visibility: "visible",
  status,
  label: agentId,
  threadId: "T",
  createdAt: 1,
  ownedResourceCount: 0,
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function harness() {
  const calls: { limit: number; answer: ReturnType<typeof deferred<{ agents: AgentRecord[]; total: number }>> }[] = [];
  const published: TaskListState[] = [];
  const reader = new TaskListReader(
    (limit) => {
      const answer = deferred<{ agents: AgentRecord[]; total: number }>();
      calls.push({ limit, answer });
      return answer.promise;
    },
    10,
    (s) => published.push(s),
  );
  return { reader, calls, published };
}

describe("TaskListReader", () => {
  it("applies only the latest request's answer, whatever order answers arrive in", async () => {
    const { reader, calls } = harness();
    const first = reader.reload();
    const second = reader.reload();
    calls[1].answer.resolve({ agents: [agent("b", "done")], total: 1 });
    await second;
    calls[0].answer.resolve({ agents: [agent("a", "running")], total: 1 });
    await first;
    expect(reader.getState().agents.map((a) => a.agentId)).toEqual(["b"]);
  });

  it("drops a stale error and keeps the list when the latest request fails", async () => {
    const { reader, calls } = harness();
    const ok = reader.reload();
    calls[0].answer.resolve({ agents: [agent("a", "done")], total: 3 });
    await ok;
    const stale = reader.reload();
    const latest = reader.reload();
    calls[1].answer.reject(new Error("old failure"));
    await stale;
    expect(reader.getState().error).toBeNull();
    calls[2].answer.reject(new Error("no agent registry"));
    await latest;
    expect(reader.getState()).toEqual({ agents: [agent("a", "done")], total: 3, error: "no agent registry" });
  });

  it("reloads on lifecycle events, patches the current tool in place, and loads more by ten", async () => {
    const { reader, calls } = harness();
    const ok = reader.reload();
    calls[0].answer.resolve({ agents: [agent("a", "running")], total: 12 });
    await ok;
    reader.event({ kind: "currentToolChanged", agentId: "a", tool: "fs_read" });
    expect(reader.getState().agents[0].currentTool).toBe("fs_read");
    reader.event({ kind: "awaiting", agentId: "a", waitingFor: [] });
    expect(calls).toHaveLength(1);
    for (const event of [
      { kind: "spawned", agentId: "b", visibility: "visible", label: "b", threadId: "T", createdAt: 2 },
      { kind: "statusChanged", agentId: "a", status: "done" },
      { kind: "retired", agentId: "a" },
    ] as const)
      reader.event(event);
    expect(calls.map((c) => c.limit)).toEqual([10, 10, 10, 10]);
    void reader.loadMore();
    expect(calls.at(-1)?.limit).toBe(20);
  });
});

describe("reviewCount", () => {
  it("counts helper agents whose status is exactly done", () => {
    expect(
      reviewCount([
        agent("a", "done"),
        agent("b", "failed"),
        agent("c", "canceled"),
        agent("d", "running"),
        agent("top", "done", null),
        agent("e", "done", "a"),
      ]),
    ).toBe(2);
  });
});
