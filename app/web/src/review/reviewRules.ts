// The rules of the Review view: which agent is selected, and how its task
// card and times read.
import type { TaskDetail } from "../bridge/coreMethods";
import { parseAgentLabel, type AgentRecord } from "../stores/agents";

// The selected agent stays while it is listed; otherwise the newest finished
// ("done") agent, else the newest agent.
export function selectAgent(agents: readonly AgentRecord[], selected: string | null): string | null {
  if (agents.length === 0) return null;
  if (selected !== null && agents.some((a) => a.agentId === selected)) return selected;
  const newest = (list: readonly AgentRecord[]) =>
    list.reduce<AgentRecord | null>((best, a) => (best === null || a.createdAt > best.createdAt ? a : best), null);
  return (newest(agents.filter((a) => a.status === "done")) ?? newest(agents))!.agentId;
}

export function newestFirst(agents: readonly AgentRecord[]): AgentRecord[] {
  return [...agents].sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0));
}

export function taskTitle(detail: TaskDetail | null | undefined, label: string | undefined): string {
  const fromCard = detail?.card?.taskTitle?.trim();
  if (fromCard) return fromCard;
  const text = parseAgentLabel(label ?? "").label.trim();
  if (text) return text.charAt(0).toUpperCase() + text.slice(1);
  return "Agent task";
}

export interface GoalParts {
  lead: string;
  bullets: string[];
}

export function goalParts(goal: string): GoalParts {
  const [lead = "", ...rest] = goal.split(/\r?\n/);
  const bullets = rest
    .map((line) => line.trim())
    .filter((line) => line.length > 0)
    .map((line) => (line.startsWith("- ") || line.startsWith("* ") ? line.slice(2) : line));
  return { lead, bullets };
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// How long ago an agent started; `now` is handed in so the rule is testable.
export function ageText(createdAt: number | null | undefined, now: number): string {
  if (!createdAt || !Number.isFinite(createdAt)) return "unknown start time";
  const age = Math.max(0, now - createdAt);
  if (age < MINUTE) return "just now";
  if (age < HOUR) return Math.floor(age / MINUTE) + "m ago";
  if (age < DAY) return Math.round(age / HOUR) + "h ago";
  return Math.round(age / DAY) + "d ago";
}

export function launchTimeText(createdAt: number | null | undefined): string {
  if (!createdAt || !Number.isFinite(createdAt)) return "Unknown time";
  return new Date(createdAt).toLocaleString(undefined, {
    month: "short",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
  });
}

export function statusWord(status: string): string {
  return status ? status.charAt(0).toUpperCase() + status.slice(1) : status;
}

export function countsText(agents: readonly AgentRecord[]): string {
  const running = agents.filter((a) => a.status === "running").length;
  const done = agents.filter((a) => a.status === "done").length;
  return running + " running · " + done + " done";
}
