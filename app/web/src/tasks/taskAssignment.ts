// Who is working on a task: derived from its frontmatter and the agents the
// core reports, never stored.
import { isFinished, parseAgentLabel, type AgentRecord } from "../stores/agents";
import type { TaskFile } from "./taskFile";

export type TaskAssignmentKind =
  "plan_ready" | "planning" | "executing" | "blocked" | "needs_review" | "done" | "in_progress" | "not_started";

export interface TaskAssignment {
  kind: TaskAssignmentKind;
  activeAgentId: string | null;
  // The status is controlled by a running agent.
  statusLocked: boolean;
  canAssign: boolean;
}

function field(task: TaskFile, key: string): string {
  const value = task.frontmatter[key];
  return value === undefined ? "" : String(value).trim();
}

function isPlanMode(task: TaskFile): boolean {
  return (
    field(task, "tavolen_mode").toLowerCase() === "plan" &&
    (task.status === "not_started" || task.status === "needs_review")
  );
}

// The agent named by the task, else the one running agent whose label is
// the task's title.
function linkedAgent(task: TaskFile, agents: AgentRecord[]): string | null {
  const named = field(task, "tavolen_agent_id");
  if (named) return named;
  const title = task.title.trim().toLowerCase();
  if (!title) return null;
  const matches = agents.filter(
    (agent) => agent.status === "running" && parseAgentLabel(agent.label).label.trim().toLowerCase() === title,
  );
  return matches.length === 1 ? matches[0].agentId : null;
}

// An agent the roster does not list counts as still working.
function isActive(agentId: string, agents: AgentRecord[]): boolean {
  const agent = agents.find((candidate) => candidate.agentId === agentId);
  return !agent || !isFinished(agent.status);
}

function state(kind: TaskAssignmentKind, activeAgentId: string | null, canAssign: boolean): TaskAssignment {
  return { kind, activeAgentId, statusLocked: false, canAssign };
}

export function taskAssignment(task: TaskFile, agents: AgentRecord[]): TaskAssignment {
  if (isPlanMode(task) && task.goals.some((goal) => goal.text.trim() !== "")) {
    return state("plan_ready", null, false);
  }
  const linked = linkedAgent(task, agents);
  const active = linked !== null && isActive(linked, agents) ? linked : null;
  const assignedToAssistant = task.assignee.trim().toLowerCase() === "tavolen";
  if (active && task.status === "in_progress" && assignedToAssistant) {
    const planning =
      field(task, "tavolen_mode").toLowerCase() === "plan" || field(task, "tavolen_phase") !== "executing";
    return { kind: planning ? "planning" : "executing", activeAgentId: active, statusLocked: true, canAssign: false };
  }
  switch (task.status) {
    case "blocked":
      return state("blocked", linked, false);
    case "needs_review":
      return state("needs_review", null, false);
    case "done":
      return state("done", null, false);
    case "in_progress":
      if (task.assignee !== "tavolen") return state("in_progress", null, true);
      break;
  }
  return state("not_started", null, true);
}
