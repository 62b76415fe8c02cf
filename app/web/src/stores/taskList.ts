// The task-list reader: one page of the agent task list, kept current by
// agent events. Each component has its own reader; only the latest
// request's answer or error is applied.
import { useEffect, useState } from "react";
import type { AgentEvent } from "./agentReducer";
import type { AgentRecord } from "./agents";
import { errorMessage, onNotification, sendRequest } from "../bridge/requests";

export interface TaskListState {
  agents: AgentRecord[];
  total: number;
  error: string | null;
}

export type TaskListFetch = (limit: number) => Promise<{ agents?: AgentRecord[]; total?: number } | null | undefined>;

export class TaskListReader {
  private state: TaskListState = { agents: [], total: 0, error: null };
  private seq = 0;
  private limit: number;
  constructor(
    private readonly fetch: TaskListFetch,
    initialLimit: number,
    private readonly publish: (state: TaskListState) => void,
  ) {
    this.limit = initialLimit;
  }

  getState = (): TaskListState => this.state;
  getLimit = (): number => this.limit;

  reload(): Promise<void> {
    const seq = ++this.seq;
    return this.fetch(this.limit).then(
      (result) => {
        if (seq !== this.seq) return;
        const agents = Array.isArray(result?.agents) ? result.agents : [];
        const total = typeof result?.total === "number" ? result.total : agents.length;
        this.set({ agents, total, error: null });
      },
      (error) => {
        if (seq !== this.seq) return;
        this.set({ ...this.state, error: errorMessage(error) });
      },
    );
  }

  loadMore(): Promise<void> {
    this.limit += 10;
    return this.reload();
  }

  // Lifecycle events change the list's membership or order and reload it;
  // a tool change is applied in place.
  event(event: AgentEvent | undefined): void {
    if (!event) return;
    if (event.kind === "spawned" || event.kind === "statusChanged" || event.kind === "retired") {
      void this.reload();
    } else if (event.kind === "currentToolChanged") {
      const agents = this.state.agents.map((a) =>
        a.agentId === event.agentId ? { ...a, currentTool: event.tool } : a,
      );
      this.set({ ...this.state, agents });
    }
  }

  private set(state: TaskListState): void {
    this.state = state;
    this.publish(state);
  }
}

export interface TaskList extends TaskListState {
  canLoadMore: boolean;
  loadMore: () => void;
}

export function useTaskList(initialLimit = 10): TaskList {
  const [state, setState] = useState<TaskListState>({ agents: [], total: 0, error: null });
  const [reader, setReader] = useState<TaskListReader | null>(null);
  useEffect(() => {
    let live = true;
    const r = new TaskListReader(
      (limit) => sendRequest("tasks/list", { limit }),
      initialLimit,
      (s) => live && setState(s),
    );
    setReader(r);
    void r.reload();
    const stop = onNotification((n) => {
      if (n.method === "agent/event") r.event(n.params?.event);
    });
    return () => {
      live = false;
      stop();
    };
  }, [initialLimit]);
  return {
    ...state,
    canLoadMore: state.agents.length < state.total,
    loadMore: () => void reader?.loadMore(),
  };
}

// Finished helper work waiting for the user's review: agents with a parent
// whose status is exactly "done".
export function reviewCount(agents: readonly AgentRecord[]): number {
  return agents.filter((a) => a.parent != null && a.status === "done").length;
}
