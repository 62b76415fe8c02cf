// The chat's external store: holds the reducer's state, hands each step's
// effects to the callbacks and tells listeners when the current
// conversation's snapshot changes.
import type { Message, Role } from "./message";
import {
  currentSlot,
  initialChatState,
  reduceChat,
  slotOfThread,
  type ChatAction,
  type ChatEffect,
  type ChatOutcome,
  type ChatState,
  type PendingApproval,
} from "./chatReducer";
import type { TurnEvent } from "./turnEvent";

export interface ChatSnapshot {
  messages: Message[];
  busy: boolean;
  activity: string | null;
  pendingApprovals: PendingApproval[];
  threadId: string | null;
  slotKey: string;
}

export interface ChatStoreCallbacks {
  onThreadTracked?(threadId: string): void;
  onThreadUntracked?(threadId: string): void;
  onTurnUnregister?(turnId: string): void;
}

function snapshotOf(state: ChatState): ChatSnapshot {
  const slot = currentSlot(state);
  return {
    messages: slot.messages,
    busy: slot.busy,
    activity: slot.activity,
    pendingApprovals: slot.pendingApprovals,
    threadId: slot.threadId,
    slotKey: slot.key,
  };
}

function sameSnapshot(a: ChatSnapshot, b: ChatSnapshot): boolean {
  return (Object.keys(a) as (keyof ChatSnapshot)[]).every((key) => a[key] === b[key]);
}

function runEffect(effect: ChatEffect, callbacks: ChatStoreCallbacks): void {
  if (effect.kind === "threadTracked") callbacks.onThreadTracked?.(effect.threadId);
  else if (effect.kind === "threadUntracked") callbacks.onThreadUntracked?.(effect.threadId);
  else callbacks.onTurnUnregister?.(effect.turnId);
}

// What a store answers about its state, read through `state` at each call.
function chatQueries(state: () => ChatState) {
  const current = () => currentSlot(state());
  return {
    currentKey: (): string => state().currentKey,
    currentThreadId: (): string | null => current().threadId,
    threadIdOf: (key: string): string | null => state().slots.get(key)?.threadId ?? null,
    isCurrentBusy: (): boolean => current().busy,
    currentActiveTurn: (): string | null => current().exchanges[0]?.turnId ?? null,
    nextPipelinedUserId: (): string | null => current().exchanges[1]?.userId ?? null,
    activeTurnIds(): string[] {
      const ids: string[] = [];
      for (const slot of state().slots.values()) for (const ex of slot.exchanges) if (ex.turnId) ids.push(ex.turnId);
      return ids;
    },
    trackedThreadIds(): string[] {
      return [...state().slots.values()].map((s) => s.threadId).filter((t): t is string => t !== null);
    },
    exchangeCount: (): number => current().exchanges.length,
    retiredCount: (): number => current().retired.length,
    slotCount: (): number => state().slots.size,
    messagesOf: (threadId: string): Message[] => slotOfThread(state(), threadId)?.messages ?? [],
    busyOf: (threadId: string): boolean => slotOfThread(state(), threadId)?.busy ?? false,
    // The user's message of the exchange in flight whose reply is `assistantId`.
    exchangeUserId(key: string, assistantId: string): string | null {
      return (
        state()
          .slots.get(key)
          ?.exchanges.find((e) => e.assistantId === assistantId)?.userId ?? null
      );
    },
    approvalAgentId: (toolUseId: string): string | undefined =>
      current().pendingApprovals.find((a) => a.toolUseId === toolUseId)?.agentId,
    hasApproval: (toolUseId: string): boolean => current().pendingApprovals.some((a) => a.toolUseId === toolUseId),
  };
}

const durableOutcome = (outcome: ChatOutcome) =>
  outcome.durableReplyExpected === undefined ? undefined : { durableReplyExpected: outcome.durableReplyExpected };

// What a store is told: each is one action of the reducer.
function chatCommands(dispatch: (action: ChatAction) => ChatOutcome) {
  return {
    newChat: (): void => void dispatch({ kind: "newChat" }),
    switchToThread: (threadId: string): { needsResume: boolean } => ({
      needsResume: dispatch({ kind: "switchToThread", threadId }).needsResume ?? false,
    }),
    setResumed: (key: string, messages: { role: Role; text: string }[]): void =>
      void dispatch({ kind: "setResumed", key, messages }),
    clear: (): void => void dispatch({ kind: "clear" }),
    settleExchange: ({ dropSticky }: { dropSticky: boolean }): void =>
      void dispatch({ kind: "settleExchange", dropSticky }),
    settleOldestRetired: (): void => void dispatch({ kind: "settleOldestRetired" }),
    settleFinishedSubagents: (ids: Iterable<string>): void =>
      void dispatch({ kind: "settleFinishedSubagents", agentIds: [...ids] }),
    beginSend: (key: string, text: string): string => dispatch({ kind: "beginSend", key, text }).messageId!,
    promote: (key: string, threadId: string): void => void dispatch({ kind: "promote", key, threadId }),
    bindTurn: (key: string, assistantId: string, turnId: string): void =>
      void dispatch({ kind: "bindTurn", key, assistantId, turnId }),
    sendFailed: (key: string, assistantId: string, text: string): void =>
      void dispatch({ kind: "sendFailed", key, assistantId, text }),
    applyForegroundEvent: (key: string, turnId: string, event: TurnEvent) =>
      durableOutcome(dispatch({ kind: "foregroundEvent", key, turnId, event })),
    applyServerEvent: (threadId: string, turnId: string, event: TurnEvent): void =>
      void dispatch({ kind: "serverEvent", threadId, turnId, event }),
    applySubagentEvent: (
      threadId: string,
      agentId: string,
      label: string,
      parentAgentId: string | undefined,
      turnId: string,
      event: TurnEvent,
    ): void => void dispatch({ kind: "subagentEvent", threadId, agentId, label, parentAgentId, turnId, event }),
    cancelCurrent: (turnId: string): { durableReplyExpected: boolean } => ({
      durableReplyExpected: dispatch({ kind: "cancelCurrent", turnId }).durableReplyExpected ?? false,
    }),
    dropApproval: (toolUseId: string, key?: string): void => void dispatch({ kind: "dropApproval", toolUseId, key }),
    appendLocal: (role: Role, text: string): string => dispatch({ kind: "appendLocal", role, text }).messageId!,
    removeLocal: (id: string): void => void dispatch({ kind: "removeLocal", id }),
  };
}

// Each store numbers its messages apart from the others'.
let storesMade = 0;

export function createChatStore(callbacks: ChatStoreCallbacks = {}) {
  storesMade += 1;
  let state = initialChatState(`m${storesMade}.`);
  let snapshot = snapshotOf(state);
  const listeners = new Set<() => void>();

  function dispatch(action: ChatAction): ChatOutcome {
    const step = reduceChat(state, action);
    state = step.state;
    for (const effect of step.effects) runEffect(effect, callbacks);
    const next = snapshotOf(state);
    if (!sameSnapshot(snapshot, next)) {
      snapshot = next;
      for (const listener of [...listeners]) listener();
    }
    return step.outcome;
  }

  return {
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: (): ChatSnapshot => snapshot,
    ...chatQueries(() => state),
    ...chatCommands(dispatch),
  };
}

export type ChatStore = ReturnType<typeof createChatStore>;
