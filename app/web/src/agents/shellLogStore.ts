import { onNotification } from "../bridge/requests";
import type { AgentEvent } from "../stores/agentReducer";

export const SHELL_LOG_LIMIT = 200;

export interface ShellLogEntry {
  toolUseId: string;
  command: string;
  output?: string;
  isError: boolean;
  done: boolean;
}

function commandText(input: unknown): string {
  const command = input && typeof input === "object" ? (input as { command?: unknown }).command : undefined;
  if (Array.isArray(command)) return command.join(" ");
  return JSON.stringify(input ?? {});
}

function outputText(content: unknown): string {
  if (typeof content !== "string") return content === undefined ? "" : JSON.stringify(content);
  try {
    const parsed = JSON.parse(content);
    if (parsed && typeof parsed === "object" && ("stdout" in parsed || "stderr" in parsed)) {
      return [parsed.stdout, parsed.stderr].filter((p) => typeof p === "string" && p).join("");
    }
  } catch {
    // not JSON: shown as it came
  }
  return content;
}

// Recent shell commands of each agent, live only: nothing is read back.
export class AgentShellLogStore {
  private logs = new Map<string, ShellLogEntry[]>();
  private active = new Set<string>();
  private listeners = new Set<() => void>();

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  entriesFor = (agentId: string): ShellLogEntry[] => this.logs.get(agentId) ?? [];
  hasActivity = (agentId: string): boolean => this.active.has(agentId);

  event(event: AgentEvent | undefined): void {
    if (!event || typeof event.agentId !== "string") return;
    const agentId = event.agentId;
    const list = this.logs.get(agentId) ?? [];
    if (event.kind === "toolStarted") {
      list.push({ toolUseId: event.toolUseId, command: commandText(event.input), isError: false, done: false });
    } else if (event.kind === "toolFinished") {
      const entry = { output: outputText(event.content), isError: !!event.isError, done: true };
      const index = list.findIndex((e) => e.toolUseId === event.toolUseId && !e.done);
      if (index >= 0) list[index] = { toolUseId: event.toolUseId, command: list[index].command, ...entry };
      else list.push({ toolUseId: event.toolUseId, command: "", ...entry });
    } else if (event.kind === "retired") {
      const had = this.logs.delete(agentId) || this.active.delete(agentId);
      this.active.delete(agentId);
      if (had) this.tell();
      return;
    } else {
      return;
    }
    this.logs.set(agentId, list.slice(-SHELL_LOG_LIMIT));
    this.active.add(agentId);
    this.tell();
  }

  private tell(): void {
    for (const l of [...this.listeners]) l();
  }
}

export const shellLogStore = new AgentShellLogStore();
let started = false;
export function startShellLog(): void {
  if (started) return;
  started = true;
  onNotification((n) => n.method === "agent/event" && shellLogStore.event(n.params?.event));
}

// Whether "View terminal" can open for an agent, and why not when it can't:
// the log is live only, so without activity there is nothing to show.
export function viewTerminalAvailability(
  status: string,
  hasActivity: boolean,
): { canOpen: true } | { canOpen: false; reason: string } {
  if (hasActivity) return { canOpen: true };
  return {
    canOpen: false,
    reason:
      status === "running"
        ? "No live terminal output yet — the log streams as the agent runs commands, and isn't kept from before."
        : "No terminal output to show — this agent has finished, and its log is live-only.",
  };
}
