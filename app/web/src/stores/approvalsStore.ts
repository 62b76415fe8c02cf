import { useSyncExternalStore } from "react";
import { onNotification, sendRequest, errorMessage } from "../bridge/requests";
import type { QueueItem } from "./queueItem";

export interface Approval {
  source: "queue";
  queueRowId: unknown;
  toolUseId: string;
  name: string;
  input: unknown;
  agentId?: string;
  createdAt: number;
}

export interface ApprovalsState {
  approvals: Approval[] | null;
  count: number;
  error: string | null;
}

export function approvalsFromQueue(items: QueueItem[]): Approval[] {
  const approvals: Approval[] = [];
  for (const item of items) {
    const p = item.payload as Partial<Record<string, unknown>> | null | undefined;
    if (item.kind !== "tool_call" || !p || typeof p.toolUseId !== "string" || typeof p.name !== "string") continue;
    const approval: Approval = {
      source: "queue",
      queueRowId: item.id,
      toolUseId: p.toolUseId,
      name: p.name,
      input: p.input,
      createdAt: typeof item.created_at === "number" ? item.created_at : 0,
    };
    if (typeof p.agentId === "string") approval.agentId = p.agentId;
    approvals.push(approval);
  }
  return approvals;
}

export class ApprovalsStore {
  private state: ApprovalsState = { approvals: null, count: 0, error: null };
  private listeners = new Set<() => void>();
  getState = (): ApprovalsState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  seed(items: QueueItem[]): void {
    this.publish({ approvals: approvalsFromQueue(items), count: items.length, error: null });
  }
  seedError(text: string): void {
    this.publish({ ...this.state, error: text });
  }
  private publish(state: ApprovalsState): void {
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }
}

export const approvalsStore = new ApprovalsStore();
let feedStarted = false;
let loadSeq = 0;

export function reloadApprovals(): Promise<void> {
  const seq = ++loadSeq;
  return sendRequest("approvals/list", { status: "pending" }).then(
    (result) => {
      if (seq === loadSeq) approvalsStore.seed(Array.isArray(result?.items) ? result.items : []);
    },
    (error) => {
      if (seq === loadSeq) approvalsStore.seedError(errorMessage(error));
    },
  );
}

function startApprovalsFeed(): void {
  if (feedStarted) return;
  feedStarted = true;
  void reloadApprovals();
  onNotification((n) => {
    if (n.method === "approvals/added") void reloadApprovals();
  });
}

export function useApprovals(): ApprovalsState {
  startApprovalsFeed();
  return useSyncExternalStore(approvalsStore.subscribe, approvalsStore.getState);
}
