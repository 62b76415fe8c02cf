// The chat's state and its pure reducer: the conversations the user has
// open, at most eight slots, each a thread (or a new chat) with its messages
// and the turns in flight. The store (chatStore.ts) holds the state, runs the
// effects a step asks for and tells its listeners.
import { TextChunks } from "../markdown/textChunks";
import type { Message, Role } from "./message";
import { messageLength, withChunks, withText } from "./messageText";
import { activityLabel, appendDelta, isTerminal } from "./turnEvents";
import type { TurnEvent } from "./turnEvent";

export const MAX_SLOTS = 8;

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

// A turn the core started on its own (not the user's send).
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

export interface Slot {
  key: string;
  threadId: string | null;
  loaded: boolean;
  resuming: boolean;
  messages: Message[];
  busy: boolean;
  activity: string | null;
  pendingApprovals: PendingApproval[];
  exchanges: Exchange[];
  // Exchanges that ended with a durable reply while others were in flight.
  retired: Exchange[];
  // Messages kept when the exchanges settle (failed sends, empty replies).
  sticky: ReadonlySet<string>;
  serverTurns: ReadonlyMap<string, ServerTurn>;
  subagentCards: ReadonlyMap<string, SubagentCardRecord>;
  lastAccess: number;
}

export interface ChatState {
  slots: ReadonlyMap<string, Slot>;
  currentKey: string;
  slotsMade: number;
  accessCount: number;
  // Message ids are the prefix and a count, so that two stores never share one.
  idPrefix: string;
  messagesMade: number;
  finishedAgents: ReadonlySet<string>;
}

export type ChatAction =
  | { kind: "newChat" }
  | { kind: "switchToThread"; threadId: string }
  | { kind: "setResumed"; key: string; messages: { role: Role; text: string }[] }
  | { kind: "clear" }
  | { kind: "settleExchange"; dropSticky: boolean }
  | { kind: "settleOldestRetired" }
  | { kind: "settleFinishedSubagents"; agentIds: string[] }
  | { kind: "beginSend"; key: string; text: string }
  | { kind: "promote"; key: string; threadId: string }
  | { kind: "bindTurn"; key: string; assistantId: string; turnId: string }
  | { kind: "sendFailed"; key: string; assistantId: string; text: string }
  | { kind: "foregroundEvent"; key: string; turnId: string; event: TurnEvent }
  | { kind: "serverEvent"; threadId: string; turnId: string; event: TurnEvent }
  | {
      kind: "subagentEvent";
      threadId: string;
      agentId: string;
      label: string;
      parentAgentId: string | undefined;
      turnId: string;
      event: TurnEvent;
    }
  | { kind: "cancelCurrent"; turnId: string }
  | { kind: "dropApproval"; toolUseId: string; key?: string }
  | { kind: "appendLocal"; role: Role; text: string }
  | { kind: "removeLocal"; id: string };

// What the store must do for a step: the router watches threads and turns.
export type ChatEffect =
  | { kind: "threadTracked"; threadId: string }
  | { kind: "threadUntracked"; threadId: string }
  | { kind: "turnUnregistered"; turnId: string };

// What a step answers its caller, for the actions that answer.
export interface ChatOutcome {
  needsResume?: boolean;
  messageId?: string;
  durableReplyExpected?: boolean;
}

export interface ChatStep {
  state: ChatState;
  effects: ChatEffect[];
  outcome: ChatOutcome;
}

function emptySlot(key: string, threadId: string | null, lastAccess: number): Slot {
  return {
    key,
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
    lastAccess,
  };
}

export function initialChatState(idPrefix = "m"): ChatState {
  const first = emptySlot("s1", null, 1);
  return {
    slots: new Map([[first.key, first]]),
    currentKey: first.key,
    slotsMade: 1,
    accessCount: 1,
    idPrefix,
    messagesMade: 0,
    finishedAgents: new Set(),
  };
}

export function currentSlot(state: ChatState): Slot {
  return state.slots.get(state.currentKey)!;
}

export function slotOfThread(state: ChatState, threadId: string): Slot | undefined {
  for (const slot of state.slots.values()) if (slot.threadId === threadId) return slot;
  return undefined;
}

function isEmpty(slot: Slot): boolean {
  return slot.threadId === null && slot.messages.length === 0 && !slot.busy;
}

function withoutIds(messages: Message[], ids: ReadonlySet<string>): Message[] {
  return messages.filter((m) => !ids.has(m.id));
}

function withResult(message: Message, event: { content: string; isError: boolean }): Message {
  return { ...message, toolResult: event.content, toolError: !!event.isError };
}

// The text, reasoning and ending an event brings to a reply; `lastItem` is
// the output item the reply's text last came from, which the event may move.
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

// One step of the reducer in the making: the state so far and what it asks
// for. Handlers read and replace slots through it; nothing is changed in place.
class Step {
  effects: ChatEffect[] = [];
  outcome: ChatOutcome = {};
  private slots: Map<string, Slot> | null = null;

  constructor(public state: ChatState) {}

  get current(): Slot {
    return this.slot(this.state.currentKey)!;
  }

  slot(key: string): Slot | undefined {
    return (this.slots ?? this.state.slots).get(key);
  }

  allSlots(): Iterable<Slot> {
    return (this.slots ?? this.state.slots).values();
  }

  slotOfThread(threadId: string): Slot | undefined {
    for (const slot of this.allSlots()) if (slot.threadId === threadId) return slot;
    return undefined;
  }

  private writableSlots(): Map<string, Slot> {
    if (!this.slots) this.slots = new Map(this.state.slots);
    return this.slots;
  }

  put(slot: Slot): Slot {
    this.writableSlots().set(slot.key, slot);
    return slot;
  }

  update(key: string, change: Partial<Slot>): Slot {
    return this.put({ ...this.slot(key)!, ...change });
  }

  delete(key: string): void {
    this.writableSlots().delete(key);
  }

  set(change: Partial<ChatState>): void {
    this.state = { ...this.state, ...change };
  }

  nextId(): string {
    this.set({ messagesMade: this.state.messagesMade + 1 });
    return this.state.idPrefix + this.state.messagesMade;
  }

  nextAccess(): number {
    this.set({ accessCount: this.state.accessCount + 1 });
    return this.state.accessCount;
  }

  touch(key: string): void {
    this.update(key, { lastAccess: this.nextAccess() });
  }

  makeSlot(threadId: string | null): Slot {
    this.set({ slotsMade: this.state.slotsMade + 1 });
    return this.put(emptySlot("s" + this.state.slotsMade, threadId, this.nextAccess()));
  }

  finish(): ChatStep {
    const state = this.slots ? { ...this.state, slots: this.slots } : this.state;
    return { state, effects: this.effects, outcome: this.outcome };
  }
}

function untrackSlot(step: Step, slot: Slot): void {
  for (const ex of slot.exchanges) if (ex.turnId) step.effects.push({ kind: "turnUnregistered", turnId: ex.turnId });
  if (slot.threadId) step.effects.push({ kind: "threadUntracked", threadId: slot.threadId });
}

// Drops the idle slots used longest ago while there are more than MAX_SLOTS;
// the current slot and busy ones stay.
function evict(step: Step): void {
  for (;;) {
    const all = [...step.allSlots()];
    if (all.length <= MAX_SLOTS) return;
    let victim: Slot | undefined;
    for (const slot of all) {
      if (slot.key === step.state.currentKey || slot.busy) continue;
      if (!victim || slot.lastAccess < victim.lastAccess) victim = slot;
    }
    if (!victim) return;
    untrackSlot(step, victim);
    step.delete(victim.key);
  }
}

function mapMessage(messages: Message[], id: string, change: (m: Message) => Message): Message[] {
  return messages.map((m) => (m.id === id ? change(m) : m));
}

function replaceExchange(exchanges: Exchange[], old: Exchange, next: Exchange): Exchange[] {
  return exchanges.map((e) => (e === old ? next : e));
}

function withSticky(sticky: ReadonlySet<string>, ...ids: string[]): Set<string> {
  const next = new Set(sticky);
  for (const id of ids) next.add(id);
  return next;
}

function stuckIds(ex: Exchange): string[] {
  return [ex.assistantId, ...ex.toolIds];
}

function newChat(step: Step): void {
  const current = step.current;
  if (isEmpty(current)) {
    step.update(current.key, { pendingApprovals: [], activity: null });
  } else {
    let empty: Slot | undefined;
    for (const slot of step.allSlots()) if (slot.key !== current.key && isEmpty(slot)) empty = slot;
    const next = empty ?? step.makeSlot(null);
    step.set({ currentKey: next.key });
    step.touch(next.key);
  }
  evict(step);
}

function switchToThread(step: Step, threadId: string): void {
  const previous = step.current;
  if (previous.threadId === threadId) {
    step.outcome = { needsResume: false };
    return;
  }
  let slot = step.slotOfThread(threadId);
  let needsResume = false;
  if (!slot) {
    slot = step.makeSlot(threadId);
    step.effects.push({ kind: "threadTracked", threadId });
  }
  if (!slot.loaded && !slot.resuming) {
    step.update(slot.key, { resuming: true });
    needsResume = true;
  }
  step.touch(slot.key);
  step.set({ currentKey: slot.key });
  if (isEmpty(previous)) step.delete(previous.key);
  evict(step);
  step.outcome = { needsResume };
}

function setResumed(step: Step, key: string, messages: { role: Role; text: string }[]): void {
  if (!step.slot(key)) return;
  step.update(key, {
    messages: messages.map((m) => ({ id: step.nextId(), role: m.role, text: m.text })),
    subagentCards: new Map(),
    loaded: true,
    resuming: false,
  });
}

function clear(step: Step): void {
  const slot = step.current;
  untrackSlot(step, slot);
  step.put(emptySlot(slot.key, null, slot.lastAccess));
}

// The ids a settled slot keeps: the sticky ones, the exchanges in flight, and
// each helper card still at work with the cards above it.
function keptIds(slot: Slot): Set<string> {
  const keep = new Set<string>(slot.sticky);
  for (const ex of slot.exchanges) {
    keep.add(ex.userId);
    for (const id of stuckIds(ex)) keep.add(id);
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
  return keep;
}

function settleExchange(step: Step, dropSticky: boolean): void {
  let slot = step.current;
  if (dropSticky) slot = step.update(slot.key, { sticky: new Set() });
  const keep = keptIds(slot);
  const subagentCards = new Map([...slot.subagentCards].filter(([, card]) => keep.has(card.messageId)));
  const busy = slot.exchanges.length > 0;
  step.update(slot.key, {
    messages: slot.messages.filter((m) => keep.has(m.id)),
    subagentCards,
    busy,
    ...(busy ? {} : { activity: null, pendingApprovals: [] }),
    retired: [],
    serverTurns: new Map(),
  });
}

function settleOldestRetired(step: Step): void {
  const slot = step.current;
  const [ex, ...rest] = slot.retired;
  if (!ex) return;
  step.update(slot.key, { retired: rest, messages: withoutIds(slot.messages, new Set([ex.userId, ...stuckIds(ex)])) });
}

function settleFinishedSubagents(step: Step, agentIds: string[]): void {
  const finished = new Set(agentIds);
  step.set({ finishedAgents: finished });
  for (const slot of [...step.allSlots()]) {
    const ends = (m: Message) => m.role === "subagent" && m.pending && m.agentId && finished.has(m.agentId);
    if (!slot.messages.some(ends)) continue;
    step.update(slot.key, { messages: slot.messages.map((m) => (ends(m) ? { ...m, pending: false } : m)) });
  }
}

function beginSend(step: Step, key: string, text: string): void {
  const slot = step.slot(key) ?? step.current;
  const user: Message = { id: step.nextId(), role: "user", text };
  const assistant: Message = { id: step.nextId(), role: "assistant", text: "", pending: true };
  const exchange: Exchange = {
    userId: user.id,
    assistantId: assistant.id,
    turnId: null,
    lastTextItemId: null,
    toolIds: [],
  };
  step.update(slot.key, {
    messages: [...slot.messages, user, assistant],
    exchanges: [...slot.exchanges, exchange],
    busy: true,
  });
  step.touch(slot.key);
  step.outcome = { messageId: assistant.id };
}

function promote(step: Step, key: string, threadId: string): void {
  const slot = step.slot(key);
  if (!slot || slot.threadId === threadId) return;
  step.update(key, { threadId });
  step.effects.push({ kind: "threadTracked", threadId });
}

function bindTurn(step: Step, key: string, assistantId: string, turnId: string): void {
  const slot = step.slot(key);
  const ex = slot?.exchanges.find((e) => e.assistantId === assistantId);
  if (slot && ex) step.update(key, { exchanges: replaceExchange(slot.exchanges, ex, { ...ex, turnId }) });
}

function sendFailed(step: Step, key: string, assistantId: string, text: string): void {
  let slot = step.slot(key);
  if (!slot) return;
  const ex = slot.exchanges.find((e) => e.assistantId === assistantId);
  if (ex) {
    const exchanges = slot.exchanges.filter((e) => e !== ex);
    slot = step.update(key, { exchanges, sticky: withSticky(slot.sticky, ex.userId, ...stuckIds(ex)) });
  }
  step.update(key, {
    messages: mapMessage(slot.messages, assistantId, (m) => withText(m, text, { pending: false, error: true })),
    busy: slot.exchanges.length > 0,
  });
}

function toolMessage(step: Step, event: { name: string; input: unknown; toolUseId: string }): Message {
  return { id: step.nextId(), role: "tool", text: event.name, toolInput: event.input, toolUseId: event.toolUseId };
}

// A tool request goes in above the user message of the next exchange, so a
// pipelined message stays below the work of the one before it.
function insertTool(slot: Slot, ex: Exchange, tool: Message): Message[] {
  const later = slot.exchanges[slot.exchanges.indexOf(ex) + 1];
  const at = later ? slot.messages.findIndex((m) => m.id === later.userId) : -1;
  return at >= 0 ? [...slot.messages.slice(0, at), tool, ...slot.messages.slice(at)] : [...slot.messages, tool];
}

function applyToolResult(messages: Message[], event: Extract<TurnEvent, { kind: "toolResult" }>): Message[] {
  return messages.map((m) => (m.role === "tool" && m.toolUseId === event.toolUseId ? withResult(m, event) : m));
}

// The event's change to the slot while the exchange is in flight.
function foregroundChange(step: Step, slot: Slot, ex: Exchange, event: TurnEvent): Partial<Slot> {
  switch (event.kind) {
    case "approvalRequested": {
      if (slot.pendingApprovals.some((a) => a.toolUseId === event.toolUseId)) return {};
      const approval: PendingApproval = { toolUseId: event.toolUseId, name: event.name, input: event.input };
      if (typeof event.agentId === "string") approval.agentId = event.agentId;
      return { pendingApprovals: [...slot.pendingApprovals, approval] };
    }
    case "toolUseRequested": {
      const tool = toolMessage(step, event);
      const next = { ...ex, toolIds: [...ex.toolIds, tool.id] };
      return {
        activity: activityLabel(String(event.name ?? "")),
        messages: insertTool(slot, ex, tool),
        exchanges: replaceExchange(slot.exchanges, ex, next),
      };
    }
    case "toolResult":
      return { messages: applyToolResult(slot.messages, event) };
    default: {
      const lastItem = { id: ex.lastTextItemId };
      const messages = mapMessage(slot.messages, ex.assistantId, (m) => applyText(m, event, lastItem));
      const next = { ...ex, lastTextItemId: lastItem.id };
      const change: Partial<Slot> = { messages, exchanges: replaceExchange(slot.exchanges, ex, next) };
      if (event.kind === "outputTextDelta" && event.delta) change.activity = null;
      return change;
    }
  }
}

// Ends an exchange: a reply with text is retired while others are in flight
// (settled later), else its messages stay as sticky ones; the user message
// of an empty reply goes when others remain, unless the turn failed.
function endExchange(step: Step, key: string, ex: Exchange, failed: boolean): boolean {
  const slot = step.slot(key)!;
  const exchanges = slot.exchanges.filter((e) => e !== ex);
  const reply = slot.messages.find((m) => m.id === ex.assistantId);
  const hasText = !!reply && messageLength(reply) > 0;
  const othersRemain = exchanges.length > 0;
  const change: Partial<Slot> = { exchanges, busy: othersRemain, activity: null, pendingApprovals: [] };
  if (hasText && !failed) {
    if (othersRemain) change.retired = [...slot.retired, ex];
  } else if (failed) {
    change.sticky = withSticky(slot.sticky, ex.userId, ...stuckIds(ex));
  } else {
    change.sticky = withSticky(slot.sticky, ...stuckIds(ex));
    if (othersRemain) change.messages = withoutIds(slot.messages, new Set([ex.userId]));
  }
  step.update(key, change);
  return hasText && !failed;
}

function foregroundEvent(step: Step, key: string, turnId: string, event: TurnEvent): void {
  const slot = step.slot(key);
  const ex = slot?.exchanges.find((e) => e.turnId === turnId);
  if (!slot || !ex) return;
  const changed = step.update(key, foregroundChange(step, slot, ex, event));
  if (!isTerminal(event)) {
    step.outcome = {};
    return;
  }
  const ended = changed.exchanges.find((e) => e.turnId === turnId)!;
  step.outcome = { durableReplyExpected: endExchange(step, key, ended, event.kind === "error") };
}

function serverEvent(step: Step, threadId: string, turnId: string, event: TurnEvent): void {
  const slot = step.slotOfThread(threadId);
  if (!slot) return;
  if (event.kind === "toolUseRequested") {
    step.update(slot.key, { messages: [...slot.messages, toolMessage(step, event)] });
    return;
  }
  if (event.kind === "toolResult") {
    step.update(slot.key, { messages: applyToolResult(slot.messages, event) });
    return;
  }
  let record = slot.serverTurns.get(turnId);
  let messages = slot.messages;
  if (!record) {
    if (isTerminal(event)) return;
    const reply: Message = { id: step.nextId(), role: "assistant", text: "", pending: true };
    messages = [...messages, reply];
    record = { assistantId: reply.id, lastTextItemId: null };
  }
  const lastItem = { id: record.lastTextItemId };
  messages = mapMessage(messages, record.assistantId, (m) => applyText(m, event, lastItem));
  const serverTurns = new Map(slot.serverTurns);
  if (isTerminal(event)) serverTurns.delete(turnId);
  else serverTurns.set(turnId, { ...record, lastTextItemId: lastItem.id });
  step.update(slot.key, { messages, serverTurns });
}

// A helper's event changes the card of that helper in its parent's thread.
function cardChange(step: Step, card: Message, event: TurnEvent, lastItem: { id: string | null }): Message {
  if (event.kind === "toolUseRequested")
    return { ...card, subTools: [...(card.subTools ?? []), toolMessage(step, event)] };
  if (event.kind === "toolResult") {
    const subTools = (card.subTools ?? []).map((t) => (t.toolUseId === event.toolUseId ? withResult(t, event) : t));
    return { ...card, subTools };
  }
  return applyText(card, event, lastItem);
}

function slotOfHelperThread(step: Step, threadId: string): Slot | undefined {
  let found = step.slotOfThread(threadId);
  if (!found)
    for (const slot of step.allSlots())
      for (const card of slot.subagentCards.values()) if (card.threadId === threadId) found = slot;
  return found;
}

function subagentEvent(step: Step, action: Extract<ChatAction, { kind: "subagentEvent" }>): void {
  const { threadId, agentId, label, parentAgentId, turnId, event } = action;
  if (event.kind === "approvalRequested") return;
  const slot = slotOfHelperThread(step, threadId);
  if (!slot) return;
  const pending = !step.state.finishedAgents.has(agentId);
  let messages = slot.messages;
  let card = slot.subagentCards.get(agentId);
  if (!card) {
    if (isTerminal(event)) return;
    const message: Message = {
      id: step.nextId(),
      role: "subagent",
      text: "",
      pending,
      agentId,
      agentLabel: label,
      subTools: [],
    };
    if (parentAgentId !== undefined) message.parentAgentId = parentAgentId;
    messages = [...messages, message];
    card = { messageId: message.id, turnId, threadId, lastTextItemId: null };
  }
  if (card.turnId !== turnId) {
    card = { ...card, turnId, lastTextItemId: null };
    messages = mapMessage(messages, card.messageId, (m) => ({ ...m, pending }));
  }
  const lastItem = { id: card.lastTextItemId };
  messages = mapMessage(messages, card.messageId, (m) => cardChange(step, m, event, lastItem));
  const subagentCards = new Map(slot.subagentCards).set(agentId, { ...card, lastTextItemId: lastItem.id });
  step.update(slot.key, { messages, subagentCards });
}

function cancelCurrent(step: Step, turnId: string): void {
  const slot = step.current;
  const ex = slot.exchanges.find((e) => e.turnId === turnId);
  if (!ex) {
    step.outcome = { durableReplyExpected: false };
    return;
  }
  const durableReplyExpected = endExchange(step, slot.key, ex, false);
  const ended = step.current;
  step.update(slot.key, { messages: mapMessage(ended.messages, ex.assistantId, (m) => ({ ...m, pending: false })) });
  step.outcome = { durableReplyExpected };
}

function appendLocal(step: Step, role: Role, text: string): void {
  const message: Message = { id: step.nextId(), role, text };
  step.update(step.state.currentKey, { messages: [...step.current.messages, message] });
  step.outcome = { messageId: message.id };
}

export function reduceChat(state: ChatState, action: ChatAction): ChatStep {
  const step = new Step(state);
  const current = () => step.current;
  switch (action.kind) {
    case "newChat":
      newChat(step);
      break;
    case "switchToThread":
      switchToThread(step, action.threadId);
      break;
    case "setResumed":
      setResumed(step, action.key, action.messages);
      break;
    case "clear":
      clear(step);
      break;
    case "settleExchange":
      settleExchange(step, action.dropSticky);
      break;
    case "settleOldestRetired":
      settleOldestRetired(step);
      break;
    case "settleFinishedSubagents":
      settleFinishedSubagents(step, action.agentIds);
      break;
    case "beginSend":
      beginSend(step, action.key, action.text);
      break;
    case "promote":
      promote(step, action.key, action.threadId);
      break;
    case "bindTurn":
      bindTurn(step, action.key, action.assistantId, action.turnId);
      break;
    case "sendFailed":
      sendFailed(step, action.key, action.assistantId, action.text);
      break;
    case "foregroundEvent":
      foregroundEvent(step, action.key, action.turnId, action.event);
      break;
    case "serverEvent":
      serverEvent(step, action.threadId, action.turnId, action.event);
      break;
    case "subagentEvent":
      subagentEvent(step, action);
      break;
    case "cancelCurrent":
      cancelCurrent(step, action.turnId);
      break;
    case "dropApproval": {
      // The slot that showed the approval, which may since have been left
      // or evicted.
      const slot = step.slot(action.key ?? state.currentKey);
      if (slot)
        step.update(slot.key, {
          pendingApprovals: slot.pendingApprovals.filter((a) => a.toolUseId !== action.toolUseId),
        });
      break;
    }
    case "appendLocal":
      appendLocal(step, action.role, action.text);
      break;
    case "removeLocal":
      step.update(state.currentKey, { messages: withoutIds(current().messages, new Set([action.id])) });
      break;
  }
  return step.finish();
}
