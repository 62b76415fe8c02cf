// Agent records as the core reports them, and the helpers several views share.

export type AgentStatus = "running" | "done" | "failed" | "canceled";

export interface AgentRecord {
  agentId: string;
  parent: string | null;
  visibility: string;
  status: string;
  label: string;
  threadId: string;
  createdAt: number;
  ownedResourceCount: number;
  waitingFor?: string[];
  currentTool?: string;
}

export interface AgentNode extends AgentRecord {
  children: AgentNode[];
}

export const ROOT_AGENT = "agent:root";
const ROOT_PREFIX = "agent:root:";

export function isFinished(status: string | undefined): boolean {
  return status === "done" || status === "failed" || status === "canceled";
}

export function isRootAgentId(id: string | null | undefined): boolean {
  return typeof id === "string" && (id === ROOT_AGENT || id.startsWith(ROOT_PREFIX));
}

export function rootIdOfThread(threadId: string): string {
  return ROOT_PREFIX + threadId;
}

export interface ParsedLabel {
  label: string;
  flavor?: string;
  cli?: string;
}

const CLI_LABEL = /^\[cli:([A-Za-z0-9][A-Za-z0-9_-]*)\]\s*([\s\S]*)$/;
const FLAVOR_LABEL = /^\[([A-Za-z0-9][A-Za-z0-9_-]*)\]\s*([\s\S]*)$/;

export function parseAgentLabel(label: string): ParsedLabel {
  const cli = CLI_LABEL.exec(label);
  if (cli) return { cli: cli[1], label: cli[2].trim() || cli[1] };
  const flavor = FLAVOR_LABEL.exec(label);
  if (flavor) return { flavor: flavor[1], label: flavor[2].trim() || flavor[1] };
  return { label };
}

export function agentLabelById(agents: AgentRecord[] | null, id: string): string | undefined {
  const agent = agents?.find((a) => a.agentId === id);
  return agent ? parseAgentLabel(agent.label).label : undefined;
}

export function agentTree(agents: AgentRecord[]): AgentNode[] {
  const nodes = new Map<string, AgentNode>();
  for (const a of agents) nodes.set(a.agentId, { ...a, children: [] });
  const tops: AgentNode[] = [];
  for (const a of agents) {
    const node = nodes.get(a.agentId)!;
    const parent = a.parent !== null ? nodes.get(a.parent) : undefined;
    if (parent) parent.children.push(node);
    else tops.push(node);
  }
  return tops;
}

export function hasRunningDescendant(node: AgentNode): boolean {
  return node.children.some((c) => c.status === "running" || hasRunningDescendant(c));
}

// Agents that are in the scope or descend from a member; a cyclic chain of
// parents counts as outside.
export function scopeFilter(agents: AgentRecord[], scope: Set<string>): AgentRecord[] {
  const byId = new Map(agents.map((a) => [a.agentId, a]));
  const inScope = (a: AgentRecord): boolean => {
    const seen = new Set<string>();
    let current: AgentRecord | undefined = a;
    while (current) {
      if (seen.has(current.agentId)) return false;
      seen.add(current.agentId);
      if (scope.has(current.agentId)) return true;
      if (current.parent === null) return false;
      if (scope.has(current.parent)) return true;
      current = byId.get(current.parent);
    }
    return false;
  };
  return agents.filter(inScope);
}

export interface ChatRoute {
  chatThread: string;
  label: string;
  parentAgentId?: string;
}

export function chatThreadOfAgent(agents: AgentRecord[], agentId: string): ChatRoute | undefined {
  const byId = new Map(agents.map((a) => [a.agentId, a]));
  const start = byId.get(agentId);
  if (!start) return undefined;
  const seen = new Set<string>([agentId]);
  let current = start;
  for (;;) {
    const parent = current.parent;
    if (parent === null) return undefined;
    if (parent.startsWith(ROOT_PREFIX)) {
      const chatThread = parent.slice(ROOT_PREFIX.length);
      if (!chatThread) return undefined;
      const route: ChatRoute = { chatThread, label: parseAgentLabel(start.label).label };
      if (start.parent !== null && !isRootAgentId(start.parent)) route.parentAgentId = start.parent;
      return route;
    }
    if (seen.has(parent)) return undefined;
    seen.add(parent);
    const next = byId.get(parent);
    if (!next) return undefined;
    current = next;
  }
}

export function threadChildAgents(agents: AgentRecord[], threadId: string): string[] {
  const root = rootIdOfThread(threadId);
  return agents.filter((a) => a.parent === root).map((a) => a.agentId);
}

export function threadWorker(agents: AgentRecord[], threadId: string): AgentRecord | undefined {
  const candidates = agents.filter((a) => a.threadId === threadId && a.parent !== null && !isRootAgentId(a.agentId));
  if (candidates.length === 0) return undefined;
  const live = candidates.find((a) => !isFinished(a.status));
  if (live) return live;
  return candidates.reduce((latest, a) => (a.createdAt > latest.createdAt ? a : latest));
}

export interface SteeringRules {
  canRedirect: boolean;
  canCancel: boolean;
  reason?: string;
}

export function steeringRules(status: string, isRoot: boolean, agentId: string): SteeringRules {
  if (isFinished(status)) return { canRedirect: false, canCancel: false, reason: "This agent has already finished." };
  if (isRoot || isRootAgentId(agentId))
    return {
      canRedirect: false,
      canCancel: false,
      reason: "This is the conversation's root — steer one of its agents instead.",
    };
  return { canRedirect: true, canCancel: true };
}

// "agent/cancel" answers with the list of agents it stopped; an empty list
// means the agent had already finished. A bare number is read as a count.
export function canceledCount(result: unknown): number {
  const canceled = (result as { canceled?: unknown } | null)?.canceled;
  if (Array.isArray(canceled)) return canceled.length;
  return typeof canceled === "number" && Number.isFinite(canceled) ? canceled : 0;
}
