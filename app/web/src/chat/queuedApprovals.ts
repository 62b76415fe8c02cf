// The queued approvals a conversation shows: those of its root agent and of
// the helpers it started, with their own helpers.
import type { Approval } from "../stores/approvalsStore";
import type { QueueItem } from "../stores/queueItem";
import { parseAgentLabel, rootIdOfThread, scopeFilter, type AgentRecord } from "../stores/agents";

export function queuedInThreadScope(
  approvals: readonly Approval[],
  agents: AgentRecord[],
  threadId: string | null,
): Approval[] {
  if (!threadId) return [];
  const root = rootIdOfThread(threadId);
  const scope = new Set([root, ...scopeFilter(agents, new Set([root])).map((agent) => agent.agentId)]);
  return approvals.filter((approval) => approval.agentId !== undefined && scope.has(approval.agentId));
}

// Who asks: "Tavolen" for the thread's root, else the agent's label.
export function queuedRequesterLabel(approval: Approval, agents: AgentRecord[], threadId: string | null): string {
  if (!approval.agentId || (threadId && approval.agentId === rootIdOfThread(threadId))) return "Tavolen";
  const agent = agents.find((a) => a.agentId === approval.agentId);
  return agent ? parseAgentLabel(agent.label).label : "Tavolen";
}

// The queue row the approval came from, as the approval item answers it.
export function queueItemOf(approval: Approval): QueueItem {
  return {
    id: approval.queueRowId,
    kind: "tool_call",
    payload: {
      toolUseId: approval.toolUseId,
      name: approval.name,
      input: approval.input,
      ...(approval.agentId !== undefined ? { agentId: approval.agentId } : {}),
    },
  };
}
