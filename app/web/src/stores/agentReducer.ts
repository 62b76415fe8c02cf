import type { AgentRecord } from "./agents";
import { isFinished } from "./agents";

export const FINISHED_LEAF_LIMIT = 500;

// One change in the agent tree ("agent/event"), told apart by its kind.
export type AgentEvent =
  | {
      kind: "spawned";
      agentId: string;
      parent?: string | null; // left out for a root agent
      visibility: string;
      label: string;
      threadId: string;
      spawnedByToolUseId?: string;
      createdAt: number;
    }
  | { kind: "statusChanged"; agentId: string; status: string; detail?: string }
  | { kind: "currentToolChanged"; agentId: string; tool?: string }
  | { kind: "awaiting"; agentId: string; waitingFor: string[] }
  | { kind: "retired"; agentId: string }
  | { kind: "toolStarted"; agentId: string; toolUseId: string; name: string; input: unknown }
  | { kind: "toolFinished"; agentId: string; toolUseId: string; name: string; content: string; isError: boolean }
  | { kind: "messagePosted"; agentId: string; to: string; body: string; messageId: string };

function without<T extends object, K extends keyof T>(record: T, ...keys: K[]): T {
  const copy = { ...record };
  for (const key of keys) delete copy[key];
  return copy;
}

// Applies one "agent/event" to the list; kinds other consumers read leave it unchanged.
export function reduceAgentEvent(agents: AgentRecord[], event: AgentEvent): AgentRecord[] {
  if (event.kind === "spawned") {
    const record: AgentRecord = {
      agentId: event.agentId,
      parent: event.parent ?? null,
      visibility: event.visibility,
      status: "running",
      label: event.label ?? "",
      threadId: event.threadId,
      createdAt: event.createdAt ?? 0,
      ownedResourceCount: 0,
    };
    const index = agents.findIndex((a) => a.agentId === event.agentId);
    let next: AgentRecord[];
    if (index >= 0) {
      const old = agents[index];
      const kept: AgentRecord = { ...record, ownedResourceCount: old.ownedResourceCount };
      if (old.waitingFor !== undefined) kept.waitingFor = old.waitingFor;
      if (old.currentTool !== undefined) kept.currentTool = old.currentTool;
      next = agents.slice();
      next[index] = kept;
    } else {
      next = [...agents, record];
    }
    return applyFinishedLeafLimit(next);
  }
  const index = agents.findIndex((a) => a.agentId === event.agentId);
  if (index < 0) return agents;
  const update = (record: AgentRecord) => {
    const next = agents.slice();
    next[index] = record;
    return next;
  };
  const agent = agents[index];
  switch (event.kind) {
    case "statusChanged": {
      let record = without({ ...agent, status: event.status }, "waitingFor");
      if (event.status !== "running") record = without(record, "currentTool");
      return update(record);
    }
    case "currentToolChanged":
      return update({ ...agent, currentTool: event.tool });
    case "awaiting":
      return update({ ...agent, waitingFor: event.waitingFor });
    case "retired":
      return agents.map((a) => {
        if (a.agentId === event.agentId) return without({ ...a, ownedResourceCount: 0 }, "waitingFor", "currentTool");
        if (!a.waitingFor) return a;
        const waitingFor = a.waitingFor.filter((id) => id !== event.agentId);
        if (waitingFor.length === a.waitingFor.length) return a;
        return waitingFor.length ? { ...a, waitingFor } : without(a, "waitingFor");
      });
    default:
      return agents;
  }
}

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function applyFinishedLeafLimit(agents: AgentRecord[], limit = FINISHED_LEAF_LIMIT): AgentRecord[] {
  const parents = new Set(agents.map((a) => a.parent).filter((p): p is string => p !== null));
  const leaves = agents.filter((a) => isFinished(a.status) && !parents.has(a.agentId));
  if (leaves.length <= limit) return agents;
  leaves.sort((a, b) => a.createdAt - b.createdAt || compareCodeUnits(a.agentId, b.agentId));
  const dropped = new Set(leaves.slice(0, leaves.length - limit).map((a) => a.agentId));
  return agents.filter((a) => !dropped.has(a.agentId));
}
