import { TextChunks } from "../markdown/textChunks";
import type { Message, Role } from "./message";
import { messageLength, withChunks, withText } from "./messageText";
import { activityLabel, appendDelta, isTerminal } from "./turnEvents";
import type { TurnEvent } from "./turnEvent";

export interface PendingApproval {
  toolUseId: string;
  name: string;
  input: unknown;
  agentId?: string;
}

export interface Exchange {
  userId: string;
  assistantId: string;
  turnId: string | null;
  lastTextItemId: string | null;
  toolIds: string[];
}

interface ServerTurn {
  assistantId: string;
  lastTextItemId: string | null;
}

interface SubagentCardRecord {
  messageId: string;
  turnId: string;
  threadId: string;
  lastTextItemId: string | null;
}

interface Slot {
  key: string;
  threadId: string | null;
  loaded: boolean;
  resuming: boolean;
  messages: Message[];
  busy: boolean;
  activity: string | null;
  pendingApprovals: PendingApproval[];
  exchanges: Exchange[];
  retired: Exchange[];
  sticky: Set<string>;
  serverTurns: Map<string, ServerTurn>;
  subagentCards: Map<string, SubagentCardRecord>;
  lastAccess: number;
}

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

export const MAX_SLOTS = 8;

let messageCounter = 0;
export function nextMessageId(): string {
  messageCounter += 1;
  return "m" + messageCounter;
}

function applyText(message: Message, event: TurnEvent, lastItem: { id: string | null }): Message {
  switch (event.kind) {
    case "outputTextDelta": {
      const delta = typeof event.delta === "string" ? event.delta : "";
      const newItem = event.itemId !== lastItem.id;
      lastItem.id = event.itemId ?? null;
      return withChunks(message, appendDelta(message.chunks ?? TextChunks.of(message.text), delta, newItem));
    }
    case "reasoningDelta":
      return { ...message, reasoning: (message.reasoning ?? "") + (event.delta ?? "") };
    case "error":
      return messageLength(message) > 0
        ? { ...message, pending: false, error: true }
        : withText(message, String(event.message ?? ""), { pending: false, error: true });
    case "completed":
    case "canceled":
      return { ...message, pending: false };
    default:
      return message;
  }
}

// The live state of the conversations the user has open: at most eight slots,
// each a thread (or a new chat) with its messages and the turns in flight.
export function createChatStore(callbacks: ChatStoreCallbacks = {}) {
  let slotCounter = 0;
  let accessCounter = 0;
  const slots = new Map<string, Slot>();
  let current: Slot;
  let finishedAgents = new Set<string>();
  const listeners = new Set<() => void>();
  let snapshot: ChatSnapshot;

  function makeSlot(threadId: string | null): Slot {
    slotCounter += 1;
    const slot: Slot = {
      key: "s" + slotCounter,
      threadId,
      loaded: false,
      resuming: false,
      messages: [],
      busy: false,
      activity: null,
      pendingApprovals: [],
      exchanges: [],
      retired: [],
      sticky: new Set(),
      serverTurns: new Map(),
      subagentCards: new Map(),
      lastAccess: ++accessCounter,
    };
    slots.set(slot.key, slot);
    return slot;
  }

  function isEmpty(slot: Slot): boolean {
    return slot.threadId === null && slot.messages.length === 0 && !slot.busy;
  }

  function makeSnapshot(): ChatSnapshot {
    return {
      messages: current.messages,
      busy: current.busy,
      activity: current.activity,
      pendingApprovals: current.pendingApprovals,
      threadId: current.threadId,
      slotKey: current.key,
    };
  }

  function changed(slot?: Slot): void {
    if (slot && slot !== current) return;
    snapshot = makeSnapshot();
    for (const listener of [...listeners]) listener();
  }

  function dropSlot(slot: Slot): void {
    for (const ex of slot.exchanges) if (ex.turnId) callbacks.onTurnUnregister?.(ex.turnId);
    if (slot.threadId) callbacks.onThreadUntracked?.(slot.threadId);
    slots.delete(slot.key);
  }

  function evict(): void {
    while (slots.size > MAX_SLOTS) {
      let victim: Slot | undefined;
      for (const slot of slots.values()) {
        if (slot === current || slot.busy) continue;
        if (!victim || slot.lastAccess < victim.lastAccess) victim = slot;
      }
      if (!victim) return;
      dropSlot(victim);
    }
  }

  function touch(slot: Slot): void {
    slot.lastAccess = ++accessCounter;
  }

  function followExchanges(slot: Slot): void {
    slot.busy = slot.exchanges.length > 0;
  }

  function updateMessage(slot: Slot, id: string, change: (m: Message) => Message): void {
    slot.messages = slot.messages.map((m) => (m.id === id ? change(m) : m));
  }

  function findSlot(key: string): Slot | undefined {
    return slots.get(key);
  }

  function slotOfThread(threadId: string): Slot | undefined {
    for (const slot of slots.values()) if (slot.threadId === threadId) return slot;
    return undefined;
  }

  function exchangeOfTurn(slot: Slot, turnId: string): Exchange | undefined {
    return slot.exchanges.find((e) => e.turnId === turnId);
  }

  function removeExchange(slot: Slot, ex: Exchange): void {
    slot.exchanges = slot.exchanges.filter((e) => e !== ex);
  }

  function stickExchange(slot: Slot, ex: Exchange): void {
    slot.sticky.add(ex.assistantId);
    for (const id of ex.toolIds) slot.sticky.add(id);
  }

  function removeMessages(slot: Slot, ids: Set<string>): void {
    slot.messages = slot.messages.filter((m) => !ids.has(m.id));
  }

  current = makeSlot(null);
  snapshot = makeSnapshot();

  const store = {
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: (): ChatSnapshot => snapshot,
    currentKey: (): string => current.key,
    currentThreadId: (): string | null => current.threadId,
    threadIdOf: (key: string): string | null => findSlot(key)?.threadId ?? null,
    isCurrentBusy: (): boolean => current.busy,
    currentActiveTurn: (): string | null => current.exchanges[0]?.turnId ?? null,
    nextPipelinedUserId: (): string | null => current.exchanges[1]?.userId ?? null,
    activeTurnIds(): string[] {
      const ids: string[] = [];
      for (const slot of slots.values()) for (const ex of slot.exchanges) if (ex.turnId) ids.push(ex.turnId);
      return ids;
    },
    trackedThreadIds(): string[] {
      return [...slots.values()].map((s) => s.threadId).filter((t): t is string => t !== null);
    },
    exchangeCount: (): number => current.exchanges.length,
    retiredCount: (): number => current.retired.length,
    slotCount: (): number => slots.size,
    messagesOf: (threadId: string): Message[] => slotOfThread(threadId)?.messages ?? [],
    busyOf: (threadId: string): boolean => slotOfThread(threadId)?.busy ?? false,

    newChat(): void {
      if (isEmpty(current)) {
        current.pendingApprovals = [];
        current.activity = null;
      } else {
        let empty: Slot | undefined;
        for (const slot of slots.values()) if (slot !== current && isEmpty(slot)) empty = slot;
        current = empty ?? makeSlot(null);
        touch(current);
      }
      evict();
      changed();
    },

    switchToThread(threadId: string): { needsResume: boolean } {
      if (current.threadId === threadId) return { needsResume: false };
      let needsResume = false;
      let slot = slotOfThread(threadId);
      if (slot) {
        if (!slot.loaded && !slot.resuming) {
          slot.resuming = true;
          needsResume = true;
        }
      } else {
        slot = makeSlot(threadId);
        callbacks.onThreadTracked?.(threadId);
        slot.resuming = true;
        needsResume = true;
      }
      touch(slot);
      const previous = current;
      current = slot;
      if (previous !== slot && isEmpty(previous)) slots.delete(previous.key);
      evict();
      changed();
      return { needsResume };
    },

    setResumed(key: string, messages: { role: Role; text: string }[]): void {
      const slot = findSlot(key);
      if (!slot) return;
      slot.messages = messages.map((m) => ({ id: nextMessageId(), role: m.role, text: m.text }));
      slot.subagentCards = new Map();
      slot.loaded = true;
      slot.resuming = false;
      changed(slot);
    },

    clear(): void {
      const slot = current;
      for (const ex of slot.exchanges) if (ex.turnId) callbacks.onTurnUnregister?.(ex.turnId);
      if (slot.threadId) callbacks.onThreadUntracked?.(slot.threadId);
      Object.assign(slot, {
        threadId: null,
        loaded: false,
        resuming: false,
        messages: [],
        busy: false,
        activity: null,
        pendingApprovals: [],
        exchanges: [],
        retired: [],
        sticky: new Set(),
        serverTurns: new Map(),
        subagentCards: new Map(),
      });
      changed();
    },

    settleExchange({ dropSticky }: { dropSticky: boolean }): void {
      const slot = current;
      if (dropSticky) slot.sticky = new Set();
      const keep = new Set<string>(slot.sticky);
      for (const ex of slot.exchanges) {
        keep.add(ex.userId);
        keep.add(ex.assistantId);
        for (const id of ex.toolIds) keep.add(id);
      }
      const byAgent = new Map<string, Message>();
      for (const m of slot.messages) if (m.role === "subagent" && m.agentId) byAgent.set(m.agentId, m);
      for (const m of slot.messages) {
        if (m.role !== "subagent" || !m.pending) continue;
        keep.add(m.id);
        const seen = new Set<string>();
        let parent = m.parentAgentId;
        while (parent && !seen.has(parent)) {
          seen.add(parent);
          const card = byAgent.get(parent);
          if (!card) break;
          keep.add(card.id);
          parent = card.parentAgentId;
        }
      }
      slot.messages = slot.messages.filter((m) => keep.has(m.id));
      for (const [agentId, card] of slot.subagentCards)
        if (!keep.has(card.messageId)) slot.subagentCards.delete(agentId);
      followExchanges(slot);
      if (!slot.busy) {
        slot.activity = null;
        slot.pendingApprovals = [];
      }
      slot.retired = [];
      slot.serverTurns = new Map();
      changed();
    },

    settleOldestRetired(): void {
      const slot = current;
      const ex = slot.retired.shift();
      if (!ex) return;
      removeMessages(slot, new Set([ex.userId, ex.assistantId, ...ex.toolIds]));
      changed();
    },

    settleFinishedSubagents(ids: Iterable<string>): void {
      finishedAgents = new Set(ids);
      for (const slot of slots.values()) {
        let touched = false;
        slot.messages = slot.messages.map((m) => {
          if (m.role === "subagent" && m.pending && m.agentId && finishedAgents.has(m.agentId)) {
            touched = true;
            return { ...m, pending: false };
          }
          return m;
        });
        if (touched) changed(slot);
      }
    },

    beginSend(key: string, text: string): string {
      const slot = findSlot(key) ?? current;
      const user: Message = { id: nextMessageId(), role: "user", text };
      const assistant: Message = { id: nextMessageId(), role: "assistant", text: "", pending: true };
      slot.messages = [...slot.messages, user, assistant];
      slot.exchanges = [
        ...slot.exchanges,
        { userId: user.id, assistantId: assistant.id, turnId: null, lastTextItemId: null, toolIds: [] },
      ];
      slot.busy = true;
      touch(slot);
      changed(slot);
      return assistant.id;
    },

    promote(key: string, threadId: string): void {
      const slot = findSlot(key);
      if (!slot || slot.threadId === threadId) return;
      slot.threadId = threadId;
      callbacks.onThreadTracked?.(threadId);
      changed(slot);
    },

    // The user's message of the exchange in flight whose reply is `assistantId`.
    exchangeUserId(key: string, assistantId: string): string | null {
      return findSlot(key)?.exchanges.find((e) => e.assistantId === assistantId)?.userId ?? null;
    },

    bindTurn(key: string, assistantId: string, turnId: string): void {
      const ex = findSlot(key)?.exchanges.find((e) => e.assistantId === assistantId);
      if (ex) ex.turnId = turnId;
    },

    sendFailed(key: string, assistantId: string, text: string): void {
      const slot = findSlot(key);
      if (!slot) return;
      const ex = slot.exchanges.find((e) => e.assistantId === assistantId);
      if (ex) {
        removeExchange(slot, ex);
        slot.sticky.add(ex.userId);
        stickExchange(slot, ex);
      }
      updateMessage(slot, assistantId, (m) => withText(m, text, { pending: false, error: true }));
      followExchanges(slot);
      changed(slot);
    },

    applyForegroundEvent(key: string, turnId: string, event: TurnEvent): { durableReplyExpected: boolean } | undefined {
      const slot = findSlot(key);
      if (!slot) return undefined;
      const ex = exchangeOfTurn(slot, turnId);
      if (!ex) return undefined;
      switch (event.kind) {
        case "approvalRequested":
          if (!slot.pendingApprovals.some((a) => a.toolUseId === event.toolUseId)) {
            const approval: PendingApproval = { toolUseId: event.toolUseId, name: event.name, input: event.input };
            if (typeof event.agentId === "string") approval.agentId = event.agentId;
            slot.pendingApprovals = [...slot.pendingApprovals, approval];
          }
          break;
        case "toolUseRequested": {
          slot.activity = activityLabel(String(event.name ?? ""));
          const tool: Message = {
            id: nextMessageId(),
            role: "tool",
            text: event.name,
            toolInput: event.input,
            toolUseId: event.toolUseId,
          };
          ex.toolIds.push(tool.id);
          const later = slot.exchanges[slot.exchanges.indexOf(ex) + 1];
          const at = later ? slot.messages.findIndex((m) => m.id === later.userId) : -1;
          slot.messages =
            at >= 0 ? [...slot.messages.slice(0, at), tool, ...slot.messages.slice(at)] : [...slot.messages, tool];
          break;
        }
        case "toolResult":
          slot.messages = slot.messages.map((m) =>
            m.role === "tool" && m.toolUseId === event.toolUseId
              ? { ...m, toolResult: event.content, toolError: !!event.isError }
              : m,
          );
          break;
        default: {
          if (event.kind === "outputTextDelta" && event.delta) slot.activity = null;
          const lastItem = { id: ex.lastTextItemId };
          updateMessage(slot, ex.assistantId, (m) => applyText(m, event, lastItem));
          ex.lastTextItemId = lastItem.id;
        }
      }
      let result: { durableReplyExpected: boolean } | undefined;
      if (isTerminal(event)) {
        removeExchange(slot, ex);
        const reply = slot.messages.find((m) => m.id === ex.assistantId);
        const durableReplyExpected = event.kind !== "error" && !!reply && messageLength(reply) > 0;
        const othersRemain = slot.exchanges.length > 0;
        if (durableReplyExpected) {
          if (othersRemain) slot.retired.push(ex);
        } else {
          if (event.kind === "error") slot.sticky.add(ex.userId);
          else if (othersRemain) removeMessages(slot, new Set([ex.userId]));
          stickExchange(slot, ex);
        }
        followExchanges(slot);
        slot.activity = null;
        slot.pendingApprovals = [];
        result = { durableReplyExpected };
      }
      changed(slot);
      return result;
    },

    applyServerEvent(threadId: string, turnId: string, event: TurnEvent): void {
      const slot = slotOfThread(threadId);
      if (!slot) return;
      if (event.kind === "toolUseRequested") {
        slot.messages = [
          ...slot.messages,
          { id: nextMessageId(), role: "tool", text: event.name, toolInput: event.input, toolUseId: event.toolUseId },
        ];
      } else if (event.kind === "toolResult") {
        slot.messages = slot.messages.map((m) =>
          m.role === "tool" && m.toolUseId === event.toolUseId
            ? { ...m, toolResult: event.content, toolError: !!event.isError }
            : m,
        );
      } else {
        let record = slot.serverTurns.get(turnId);
        if (!record) {
          if (isTerminal(event)) return;
          const reply: Message = { id: nextMessageId(), role: "assistant", text: "", pending: true };
          slot.messages = [...slot.messages, reply];
          record = { assistantId: reply.id, lastTextItemId: null };
          slot.serverTurns.set(turnId, record);
        }
        const lastItem = { id: record.lastTextItemId };
        updateMessage(slot, record.assistantId, (m) => applyText(m, event, lastItem));
        record.lastTextItemId = lastItem.id;
        if (isTerminal(event)) slot.serverTurns.delete(turnId);
      }
      changed(slot);
    },

    applySubagentEvent(
      threadId: string,
      agentId: string,
      label: string,
      parentAgentId: string | undefined,
      turnId: string,
      event: TurnEvent,
    ): void {
      if (event.kind === "approvalRequested") return;
      let slot = slotOfThread(threadId);
      if (!slot) {
        for (const s of slots.values())
          for (const card of s.subagentCards.values()) if (card.threadId === threadId) slot = s;
      }
      if (!slot) return;
      const pendingDefault = !finishedAgents.has(agentId);
      let card = slot.subagentCards.get(agentId);
      if (!card) {
        if (isTerminal(event)) return;
        const message: Message = {
          id: nextMessageId(),
          role: "subagent",
          text: "",
          pending: pendingDefault,
          agentId,
          agentLabel: label,
          subTools: [],
        };
        if (parentAgentId !== undefined) message.parentAgentId = parentAgentId;
        slot.messages = [...slot.messages, message];
        card = { messageId: message.id, turnId, threadId, lastTextItemId: null };
        slot.subagentCards.set(agentId, card);
      }
      if (card.turnId !== turnId) {
        card.turnId = turnId;
        card.lastTextItemId = null;
        updateMessage(slot, card.messageId, (m) => ({ ...m, pending: pendingDefault }));
      }
      const record = card;
      updateMessage(slot, record.messageId, (m) => {
        if (event.kind === "toolUseRequested") {
          const tool: Message = {
            id: nextMessageId(),
            role: "tool",
            text: event.name,
            toolInput: event.input,
            toolUseId: event.toolUseId,
          };
          return { ...m, subTools: [...(m.subTools ?? []), tool] };
        }
        if (event.kind === "toolResult") {
          return {
            ...m,
            subTools: (m.subTools ?? []).map((t) =>
              t.toolUseId === event.toolUseId ? { ...t, toolResult: event.content, toolError: !!event.isError } : t,
            ),
          };
        }
        const lastItem = { id: record.lastTextItemId };
        const next = applyText(m, event, lastItem);
        record.lastTextItemId = lastItem.id;
        return next;
      });
      changed(slot);
    },

    cancelCurrent(turnId: string): { durableReplyExpected: boolean } {
      const slot = current;
      const ex = exchangeOfTurn(slot, turnId);
      if (!ex) return { durableReplyExpected: false };
      removeExchange(slot, ex);
      const reply = slot.messages.find((m) => m.id === ex.assistantId);
      const hasText = !!reply && messageLength(reply) > 0;
      const othersRemain = slot.exchanges.length > 0;
      if (hasText) {
        if (othersRemain) slot.retired.push(ex);
      } else {
        stickExchange(slot, ex);
        if (othersRemain) removeMessages(slot, new Set([ex.userId]));
      }
      followExchanges(slot);
      slot.activity = null;
      slot.pendingApprovals = [];
      updateMessage(slot, ex.assistantId, (m) => ({ ...m, pending: false }));
      changed();
      return { durableReplyExpected: hasText };
    },

    approvalAgentId: (toolUseId: string): string | undefined =>
      current.pendingApprovals.find((a) => a.toolUseId === toolUseId)?.agentId,

    hasApproval: (toolUseId: string): boolean => current.pendingApprovals.some((a) => a.toolUseId === toolUseId),

    dropApproval(toolUseId: string): void {
      current.pendingApprovals = current.pendingApprovals.filter((a) => a.toolUseId !== toolUseId);
      changed();
    },

    appendLocal(role: Role, text: string): string {
      const message: Message = { id: nextMessageId(), role, text };
      current.messages = [...current.messages, message];
      changed();
      return message.id;
    },

    removeLocal(id: string): void {
      removeMessages(current, new Set([id]));
      changed();
    },
  };
  return store;
}

export type ChatStore = ReturnType<typeof createChatStore>;
