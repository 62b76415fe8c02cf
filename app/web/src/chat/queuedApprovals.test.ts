import { describe, expect, it } from "vitest";
import type { Approval } from "../stores/approvalsStore";
import type { AgentRecord } from "../stores/agents";
import { queueItemOf, queuedInThreadScope, queuedRequesterLabel } from "./queuedApprovals";

function agent(agentId: string, parent: string | null, label = agentId): AgentRecord {
  return {
    agentId,
    parent,
    visibility: "visible",
    status: "running",
    label,
    threadId: "t",
    createdAt: 0,
    ownedResourceCount: 0,
  };
}

function approval(toolUseId: string, agentId?: string): Approval {
  return { source: "queue", queueRowId: toolUseId, toolUseId, name: "spawn_agent", input: {}, agentId, createdAt: 0 };
}

const AGENTS = [
  agent("helper", "agent:root:T1", "[research] Scout"),
  agent("grandchild", "helper"),
  agent("elsewhere", "agent:root:T2"),
  agent("loop-a", "loop-b"),
  agent("loop-b", "loop-a"),
];
const QUEUE = [
  approval("root", "agent:root:T1"),
  approval("child", "helper"),
  approval("nested", "grandchild"),
  approval("other", "elsewhere"),
  approval("cycle", "loop-a"),
  approval("nobody"),
];

describe("queued approvals of a conversation", () => {
  it.each<[string | null, string[]]>([
    ["T1", ["root", "child", "nested"]],
    ["T2", ["other"]],
    [null, []],
  ])("thread %s shows %j", (threadId, shown) => {
    expect(queuedInThreadScope(QUEUE, AGENTS, threadId).map((a) => a.toolUseId)).toEqual(shown);
  });

  it.each([
    ["root", "Tavolen"],
    ["child", "Scout"],
    ["nested", "grandchild"],
    ["nobody", "Tavolen"],
  ])("%s is asked by %s", (id, label) => {
    const asked = QUEUE.find((a) => a.toolUseId === id)!;
    expect(queuedRequesterLabel(asked, AGENTS, "T1")).toBe(label);
  });

  it("answers through the row it came from", () => {
    expect(queueItemOf(approval("child", "helper"))).toEqual({
      id: "child",
      kind: "tool_call",
      payload: { toolUseId: "child", name: "spawn_agent", input: {}, agentId: "helper" },
    });
  });
});
