import { useSyncExternalStore } from "react";
import { onNotification, sendRequest, errorMessage } from "../bridge/requests";
import type { AgentRecord } from "./agents";
import { reduceAgentEvent, type AgentEvent } from "./agentReducer";

export interface AgentState {
  agents: AgentRecord[] | null;
  error: string | null;
}

type Listener = (state: AgentState) => void;

// Events that arrive before the first list are queued and replayed onto it,
// so listening can start before asking without losing anything.
export class AgentStore {
  private state: AgentState = { agents: null, error: null };
  private seeded = false;
  private queue: AgentEvent[] = [];
  private listeners = new Set<Listener>();

  getState = (): AgentState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  event(event: AgentEvent): void {
    if (!this.seeded) {
      this.queue.push(event);
      return;
    }
    this.publish({ agents: reduceAgentEvent(this.state.agents ?? [], event), error: null });
  }

  seed(list: AgentRecord[]): void {
    let agents = list;
    for (const event of this.queue) agents = reduceAgentEvent(agents, event);
    this.queue = [];
    this.seeded = true;
    this.publish({ agents, error: null });
  }

  seedError(text: string): void {
    this.queue = [];
    this.seeded = true;
    this.publish({ agents: this.state.agents, error: text });
  }

  private publish(state: AgentState): void {
    this.state = state;
    for (const listener of [...this.listeners]) listener(state);
  }
}

export const agentStore = new AgentStore();
let feedStarted = false;

function startAgentFeed(): void {
  if (feedStarted) return;
  feedStarted = true;
  onNotification((n) => {
    if (n.method === "agent/event" && n.params?.event) agentStore.event(n.params.event);
  });
  sendRequest("agent/list", {}).then(
    (result) => agentStore.seed(Array.isArray(result?.agents) ? result.agents : []),
    (error) => agentStore.seedError(errorMessage(error)),
  );
}

export function subscribeAgents(listener: Listener): () => void {
  startAgentFeed();
  const stop = agentStore.subscribe(listener);
  listener(agentStore.getState());
  return stop;
}

export function currentAgents(): AgentRecord[] | null {
  return agentStore.getState().agents;
}

export function useAgents(): AgentState {
  startAgentFeed();
  return useSyncExternalStore(agentStore.subscribe, agentStore.getState);
}
