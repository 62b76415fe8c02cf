import type { SendRequest } from "../bridge/requests";
import { createChatStore, type ChatStore } from "./chatStore";
import type { Role } from "./message";
import { floorAdvance } from "./floorAdvance";
import { isTerminal } from "./turnEvents";
import { answerTurnApproval } from "./turnApproval";
import type { ApprovalAnswer } from "./ChatApprovals";
import type { TurnEvent } from "./turnEvent";
import { echoedEntrySeqs, type LiveUserMessage } from "./liveEchoes";
import { entryKey, mergeEntries, type StreamEntry } from "./streamEntries";
import type { FreshStartState } from "./freshStart";
import type { HelperHandler, TurnHandler } from "./turnRouter";

export const PAGE_SIZE = 50;
export const LIVE_KEEP = 200;
export const JUMP_PAGES = 10;
export const CANCEL_MEMORY_MS = 10_000;

export interface Routing {
  kind: string;
  evidence: string[];
}

export interface RoutingRecord {
  routing: Routing;
  fresh: boolean;
  turnId: string | null;
}

interface ExchangeTracker {
  threadId: string | null;
  bornSeq: number;
  fresh: boolean;
  sends: number;
  routing: Routing | null;
  turnId: string | null;
  settled: number;
}

interface MidTurnTracker {
  active: boolean;
  noFloor: boolean;
  threadId: string | null;
  awaited: number;
  sawUser: boolean;
  verdicts: boolean[];
}

interface CancelMemory {
  threadId: string | null;
  awaited: number;
  sawUser: boolean;
  verdicts: boolean[];
  at: number;
}

export interface HeldSend {
  text: string;
  fresh: boolean;
}

export interface StreamDeps {
  request: SendRequest;
  watchTurn(turnId: string, handler: TurnHandler): void;
  unwatchTurn(turnId: string): void;
  registerHelper(threadId: string, handler: HelperHandler): void;
  unregisterHelper(threadId: string, handler: HelperHandler): void;
  readFresh(): FreshStartState;
  writeFresh(state: FreshStartState): void;
  now(): number;
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The continuous conversation: durable history from the activity stream, live
// replies from turn events until their entries arrive, pipelined sends, fresh
// starts with their floor, and the memory of cancels.
export class StreamController {
  readonly store: ChatStore;
  entries: StreamEntry[] = [];
  initialLoaded = false;
  initialError: string | null = null;
  loadingInitial = false;
  loadingOlder = false;
  olderError = false;
  held: HeldSend[] = [];
  liveRouting: RoutingRecord | null = null;
  // Replaced, never changed in place, so that views can tell when it changed.
  routingByKey: ReadonlyMap<string, RoutingRecord> = new Map<string, RoutingRecord>();
  freshDivider = false;

  private cursor: number | null = null;
  private trueStart = false;
  private olderEverLoaded = false;
  private loadGeneration = 0;
  private tracker: ExchangeTracker | null = null;
  private midTurn: MidTurnTracker = {
    active: false,
    noFloor: false,
    threadId: null,
    awaited: 0,
    sawUser: false,
    verdicts: [],
  };
  private cancelMemory: CancelMemory | null = null;
  private freshGeneration = 0;
  private sendChain: Promise<void> = Promise.resolve();
  private notices: { id: string; text: string }[] = [];
  private ownNoticeSeqs = new Set<number>();
  private helpers = new Map<string, HelperHandler>();
  private listeners = new Set<() => void>();
  private canceled = new Set<string>();
  // The user's messages sent from here, by message id, while the live area
  // may still show them.
  private sentUsers = new Map<string, { threadId: string | null; afterSeq: number }>();
  private visibleCache: { entries: StreamEntry[]; floor: number; live: string; visible: StreamEntry[] } | null = null;
  private flushScheduled = false;
  version = 0;

  constructor(private deps: StreamDeps) {
    this.store = createChatStore({
      onThreadTracked: (threadId) => this.trackThread(threadId),
      onThreadUntracked: (threadId) => this.untrackThread(threadId),
      onTurnUnregister: (turnId) => deps.unwatchTurn(turnId),
    });
    this.store.subscribe(() => this.changed());
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getVersion = (): number => this.version;
  refresh = (): void => this.changed();

  private changed(): void {
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }

  dispose(): void {
    for (const [threadId, handler] of this.helpers) this.deps.unregisterHelper(threadId, handler);
    this.helpers.clear();
    for (const turnId of this.store.activeTurnIds()) this.deps.unwatchTurn(turnId);
  }

  private trackThread(threadId: string): void {
    if (this.helpers.has(threadId)) return;
    const handler: HelperHandler = (agentId, label, parentAgentId, turnId, event) =>
      this.store.applySubagentEvent(threadId, agentId, label, parentAgentId, turnId, event);
    this.helpers.set(threadId, handler);
    this.deps.registerHelper(threadId, handler);
  }

  private untrackThread(threadId: string): void {
    const handler = this.helpers.get(threadId);
    if (!handler) return;
    this.helpers.delete(threadId);
    this.deps.unregisterHelper(threadId, handler);
  }

  // ---- floor and visibility -------------------------------------------------

  get fresh(): FreshStartState {
    return this.deps.readFresh();
  }

  private setFresh(state: FreshStartState): void {
    this.deps.writeFresh(state);
    this.changed();
  }

  highestSeq(): number {
    return this.entries.length ? this.entries[this.entries.length - 1].seq : 0;
  }

  shownEntries(): StreamEntry[] {
    const floor = this.fresh.floorSeq;
    return floor > 0 ? this.entries.filter((e) => e.seq > floor) : this.entries;
  }

  // The shown entries less those whose message the live area still shows (a
  // message in flight, or one kept with its failed reply), so that no message
  // shows twice. The same list comes back until one of its inputs changes.
  visibleEntries(): StreamEntry[] {
    const floor = this.fresh.floorSeq;
    const live = this.liveUserMessages();
    const liveKey = JSON.stringify(live);
    const cache = this.visibleCache;
    if (cache && cache.entries === this.entries && cache.floor === floor && cache.live === liveKey)
      return cache.visible;
    const shown = this.shownEntries();
    const echoed = echoedEntrySeqs(shown, live);
    const visible = echoed.size ? shown.filter((e) => !echoed.has(e.seq)) : shown;
    this.visibleCache = { entries: this.entries, floor, live: liveKey, visible };
    return visible;
  }

  private liveUserMessages(): LiveUserMessage[] {
    const live: LiveUserMessage[] = [];
    const present = new Set<string>();
    for (const m of this.store.getSnapshot().messages) {
      const sent = m.role === "user" ? this.sentUsers.get(m.id) : undefined;
      if (!sent) continue;
      present.add(m.id);
      live.push({ text: m.text, threadId: sent.threadId, afterSeq: sent.afterSeq });
    }
    for (const id of this.sentUsers.keys()) if (!present.has(id)) this.sentUsers.delete(id);
    return live;
  }

  flooredToTop(): boolean {
    const floor = this.fresh.floorSeq;
    return floor > 0 && (this.entries.length === 0 || this.entries[0].seq <= floor);
  }

  reachedStart(): boolean {
    if (this.flooredToTop()) return true;
    if (this.fresh.floorSeq > 0) return false;
    return this.trueStart;
  }

  startReached(): boolean {
    return this.trueStart;
  }

  showEarlier(): void {
    const f = this.fresh;
    if (f.floorSeq !== 0 || f.armed) this.setFresh({ floorSeq: 0, armed: false });
    for (const h of this.held) h.fresh = false;
    this.flush();
    this.changed();
  }

  // ---- loading --------------------------------------------------------------

  async loadInitial(): Promise<void> {
    const generation = ++this.loadGeneration;
    this.loadingInitial = true;
    this.changed();
    try {
      const result = await this.deps.request("stream/entries", { limit: PAGE_SIZE });
      if (generation !== this.loadGeneration) return;
      const page = Array.isArray(result?.entries) ? result.entries : [];
      if (this.midTurn.noFloor) {
        this.midTurn.noFloor = false;
        const top = page.reduce((max, e) => Math.max(max, e.seq), 0);
        const f = this.fresh;
        if (f.armed && f.floorSeq === 0 && top > 0) this.deps.writeFresh({ floorSeq: top, armed: true });
      }
      this.entries = mergeEntries(this.entries, page);
      this.cursor = result?.nextBeforeSeq ?? null;
      this.trueStart = this.cursor === null;
      this.initialError = null;
    } catch (error) {
      if (generation !== this.loadGeneration) return;
      this.initialError = message(error);
    }
    this.initialLoaded = true;
    this.loadingInitial = false;
    this.changed();
  }

  async loadOlder(): Promise<boolean> {
    const cursor = this.cursor;
    if (this.loadingOlder || this.reachedStart() || this.trueStart || cursor === null) return false;
    this.loadingOlder = true;
    this.changed();
    let loaded = false;
    try {
      loaded = await this.loadPage(cursor);
    } finally {
      this.loadingOlder = false;
      this.changed();
    }
    return loaded;
  }

  // The page of entries before `cursor`.
  private async loadPage(cursor: number): Promise<boolean> {
    try {
      const result = await this.deps.request("stream/entries", { beforeSeq: cursor, limit: PAGE_SIZE });
      this.entries = mergeEntries(this.entries, Array.isArray(result?.entries) ? result.entries : []);
      this.olderEverLoaded = true;
      this.cursor = result?.nextBeforeSeq ?? null;
      this.trueStart = this.cursor === null;
      return true;
    } catch {
      return false;
    }
  }

  ingestLive(batch: StreamEntry[]): void {
    for (const entry of batch) {
      if (entry.kind !== "assistant_turn") continue;
      const notice = this.notices.find((n) => n.text === entry.content);
      if (!notice) continue;
      this.store.removeLocal(notice.id);
      this.notices = this.notices.filter((n) => n !== notice);
      this.ownNoticeSeqs.add(entry.seq);
    }
    if (this.midTurn.active) {
      const r = floorAdvance(batch, this.midTurn, this.ownNoticeSeqs);
      Object.assign(this.midTurn, { awaited: r.awaited, sawUser: r.sawUser, verdicts: r.verdicts });
      if (r.floorTo > 0) {
        const f = this.fresh;
        if (f.floorSeq > 0) {
          if (r.floorTo > f.floorSeq) this.deps.writeFresh({ floorSeq: r.floorTo, armed: f.armed });
        } else {
          this.midTurn.active = false;
        }
      }
      if (r.done) this.midTurn.active = false;
    }
    const memory = this.liveCancelMemory();
    if (memory) {
      const r = floorAdvance(batch, memory, this.ownNoticeSeqs);
      this.cancelMemory =
        r.awaited > 0 ? { ...memory, awaited: r.awaited, sawUser: r.sawUser, verdicts: r.verdicts } : null;
    }
    this.entries = mergeEntries(this.entries, batch);
    if (!this.olderEverLoaded && this.entries.length > LIVE_KEEP) this.entries = this.entries.slice(-LIVE_KEEP);
    this.settleCheck();
    this.changed();
  }

  private liveCancelMemory(): CancelMemory | null {
    const memory = this.cancelMemory;
    if (!memory) return null;
    if (this.deps.now() - memory.at >= CANCEL_MEMORY_MS) {
      this.cancelMemory = null;
      return null;
    }
    return memory;
  }

  // ---- sending --------------------------------------------------------------

  inFlight(): boolean {
    return this.store.exchangeCount() > 0;
  }

  sendStream(text: string, fresh: boolean): boolean {
    const trimmed = text.trim();
    if (!trimmed) return false;
    if (this.held.length > 0 || (fresh && this.inFlight())) {
      this.held.push({ text: trimmed, fresh: this.held.length === 0 ? fresh : false });
      this.scheduleFlush();
      this.changed();
      return true;
    }
    this.send(trimmed, fresh);
    return true;
  }

  private scheduleFlush(): void {
    if (this.flushScheduled) return;
    this.flushScheduled = true;
    queueMicrotask(() => {
      this.flushScheduled = false;
      this.flush();
    });
  }

  flush(): void {
    if (this.held.length === 0) return;
    if (this.held[0].fresh && this.inFlight()) return;
    const list = this.held;
    this.held = [];
    for (const h of list) this.send(h.text, h.fresh);
    this.changed();
  }

  private repliesSince(tracker: ExchangeTracker): number {
    if (!tracker.threadId) return 0;
    return this.entries.filter(
      (e) => e.kind === "assistant_turn" && e.threadId === tracker.threadId && e.seq > tracker.bornSeq,
    ).length;
  }

  private send(text: string, fresh: boolean): void {
    this.midTurn.noFloor = false;
    const wasInFlight = this.inFlight();
    if (!wasInFlight) {
      this.store.settleExchange({ dropSticky: true });
      if (!this.liveCancelMemory()) this.midTurn.active = false;
    }
    const key = this.store.currentKey();
    const afterSeq = this.highestSeq();
    const assistantId = this.store.beginSend(key, text);
    const userId = this.store.exchangeUserId(key, assistantId);
    const sent = { threadId: null as string | null, afterSeq };
    if (userId) this.sentUsers.set(userId, sent);
    if (!wasInFlight || !this.tracker) {
      this.tracker = {
        threadId: null,
        bornSeq: this.highestSeq(),
        fresh,
        sends: 1,
        routing: null,
        turnId: null,
        settled: 0,
      };
      this.liveRouting = null;
    } else {
      this.tracker.sends += 1;
      this.tracker.fresh = fresh;
    }
    this.freshDivider = false;
    const sentGeneration = this.freshGeneration;
    const call = this.sendChain.then(() => this.deps.request("turn/send", { text, fresh }));
    this.sendChain = call.then(
      () => undefined,
      () => undefined,
    );
    call.then(
      (result) => {
        sent.threadId = result.threadId;
        this.sendAnswered(key, assistantId, fresh, sentGeneration, result);
      },
      (error) => this.sendFailedWith(key, assistantId, sentGeneration, error),
    );
    this.changed();
  }

  private dropOldContextReply(sentGeneration: number): void {
    if (this.freshGeneration > sentGeneration && this.midTurn.active && this.midTurn.awaited > 0)
      this.midTurn.awaited -= 1;
  }

  private sendAnswered(
    key: string,
    assistantId: string,
    fresh: boolean,
    sentGeneration: number,
    result: { threadId: string; turnId: string; routing?: Routing },
  ): void {
    const routing: Routing = result?.routing
      ? {
          kind: String(result.routing.kind ?? ""),
          evidence: Array.isArray(result.routing.evidence) ? result.routing.evidence : [],
        }
      : { kind: "", evidence: [] };
    if (this.tracker) {
      this.tracker.threadId = result.threadId;
      this.tracker.routing = routing;
      this.tracker.turnId = result.turnId;
    }
    this.liveRouting = { routing, fresh, turnId: result.turnId };
    this.store.promote(key, result.threadId);
    this.store.bindTurn(key, assistantId, result.turnId);
    const turnId = result.turnId;
    this.deps.watchTurn(turnId, (event: TurnEvent) => {
      const outcome = this.store.applyForegroundEvent(key, turnId, event);
      if (!isTerminal(event)) return;
      this.deps.unwatchTurn(turnId);
      if (outcome && !outcome.durableReplyExpected) {
        if (this.tracker) this.tracker.sends -= 1;
        this.dropOldContextReply(sentGeneration);
      }
      this.settleCheck();
      this.flush();
      this.changed();
    });
    this.changed();
  }

  private sendFailedWith(key: string, assistantId: string, sentGeneration: number, error: unknown): void {
    this.store.sendFailed(key, assistantId, "error: " + message(error));
    this.dropOldContextReply(sentGeneration);
    if (this.tracker && this.tracker.sends > 1) this.tracker.sends -= 1;
    else {
      this.tracker = null;
      this.liveRouting = null;
    }
    this.flush();
    this.changed();
  }

  private settleCheck(): void {
    const tracker = this.tracker;
    if (!tracker) return;
    const replies = this.repliesSince(tracker);
    while (replies > tracker.settled && this.store.retiredCount() > 0) {
      this.store.settleOldestRetired();
      tracker.settled += 1;
    }
    if (this.inFlight() || replies < tracker.sends) return;
    if (tracker.routing && tracker.threadId) {
      const users = this.entries.filter(
        (e) => e.kind === "user_turn" && e.threadId === tracker.threadId && e.seq > tracker.bornSeq,
      );
      const newest = users[users.length - 1];
      if (newest)
        this.routingByKey = new Map(this.routingByKey).set(entryKey(newest), {
          routing: tracker.routing,
          fresh: tracker.fresh,
          turnId: tracker.turnId,
        });
    }
    this.tracker = null;
    this.liveRouting = null;
    this.midTurn.active = false;
    this.store.settleExchange({ dropSticky: false });
  }

  // ---- stopping and fresh starts --------------------------------------------

  cancel(): void {
    const first = this.store.currentActiveTurn();
    if (!first) return;
    this.cancelOne(first);
    while (this.held.length > 0 && this.inFlight()) {
      const next = this.store.currentActiveTurn();
      if (!next || this.canceled.has(next)) break;
      this.cancelOne(next);
    }
    this.settleCheck();
    this.flush();
    this.changed();
  }

  private cancelOne(turnId: string): void {
    this.canceled.add(turnId);
    this.deps.request("turn/cancel", { turnId }).catch(() => {});
    this.deps.unwatchTurn(turnId);
    const { durableReplyExpected } = this.store.cancelCurrent(turnId);
    const noReply = !durableReplyExpected;
    if (noReply && this.tracker) this.tracker.sends -= 1;
    if (this.midTurn.active) this.midTurn.verdicts.push(noReply);
    const memory = this.liveCancelMemory();
    this.cancelMemory = {
      threadId: memory?.threadId ?? this.tracker?.threadId ?? this.store.currentThreadId(),
      awaited: (memory?.awaited ?? 0) + 1,
      sawUser: memory?.sawUser ?? false,
      verdicts: [...(memory?.verdicts ?? []), noReply],
      at: this.deps.now(),
    };
  }

  freshStart(): Promise<void> {
    const f = this.highestSeq();
    this.deps.writeFresh({ floorSeq: f, armed: true });
    this.freshGeneration += 1;
    const memory = this.liveCancelMemory();
    if (this.inFlight()) {
      const owed = (this.tracker?.sends ?? 1) - (this.tracker ? this.repliesSince(this.tracker) : 0);
      const canceledWithoutReply = memory ? memory.verdicts.filter((v) => v).length : 0;
      this.midTurn = {
        active: true,
        noFloor: false,
        threadId: this.tracker?.threadId ?? this.store.currentThreadId(),
        awaited: Math.max(1, owed) + canceledWithoutReply,
        sawUser: false,
        verdicts: memory ? memory.verdicts.slice() : [],
      };
    } else if (memory && memory.awaited > 0) {
      this.midTurn = {
        active: true,
        noFloor: false,
        threadId: memory.threadId,
        awaited: memory.awaited,
        sawUser: memory.sawUser,
        verdicts: memory.verdicts.slice(),
      };
    } else {
      this.midTurn = { active: false, noFloor: false, threadId: null, awaited: 0, sawUser: false, verdicts: [] };
    }
    this.store.settleExchange({ dropSticky: true });
    if (!this.inFlight()) {
      this.tracker = null;
      this.liveRouting = null;
      this.routingByKey = new Map();
    }
    this.changed();
    return this.deps.request("stream/entries", { limit: 1 }).then(
      (result) => {
        const top = (result?.entries ?? []).reduce((max, e) => Math.max(max, e.seq), 0);
        if (top > f && this.highestSeq() <= f && this.fresh.floorSeq === f) {
          this.setFresh({ floorSeq: top, armed: this.fresh.armed });
        }
      },
      () => {
        if (f === 0) this.midTurn.noFloor = true;
      },
    );
  }

  disarm(): void {
    const f = this.fresh;
    if (f.armed) this.setFresh({ floorSeq: f.floorSeq, armed: false });
  }

  // ---- replies to the user's decisions --------------------------------------

  async respondApproval(
    toolUseId: string,
    approve: boolean,
    reason?: string,
    editedInput?: unknown,
  ): Promise<ApprovalAnswer> {
    return answerTurnApproval(this.store, this.deps.request, toolUseId, approve, reason, editedInput);
  }

  async answerFresh(turnId: string): Promise<boolean> {
    try {
      await this.deps.request("turn/reroute", { turnId });
    } catch {
      return false;
    }
    this.freshDivider = true;
    this.changed();
    return true;
  }

  notify(text: string): void {
    this.store.appendLocal("system", text);
  }

  async durableAssistantNotice(text: string): Promise<void> {
    const id = this.store.appendLocal("assistant" as Role, text);
    const notice = { id, text };
    this.notices.push(notice);
    try {
      let threadId = this.store.currentThreadId();
      if (!threadId) {
        const started = await this.deps.request("thread/start", {});
        threadId = started.threadId;
        this.store.promote(this.store.currentKey(), threadId);
      }
      await this.deps.request("thread/append_notice", { threadId, text });
    } catch {
      this.notices = this.notices.filter((n) => n !== notice);
    }
  }

  // ---- jumps ----------------------------------------------------------------

  private async search(found: () => StreamEntry | undefined, passed: () => boolean): Promise<number | null> {
    let hit = found();
    let pages = 0;
    while (!hit && !passed() && !this.trueStart && this.cursor !== null && pages < JUMP_PAGES) {
      pages += 1;
      if (!(await this.loadPage(this.cursor))) break;
      hit = found();
    }
    this.changed();
    if (!hit) return null;
    if (hit.seq <= this.fresh.floorSeq) this.setFresh({ floorSeq: 0, armed: this.fresh.armed });
    return hit.seq;
  }

  jumpTo(threadId: string, turnIndex: number | null): Promise<number | null> {
    return this.search(
      () => this.entries.find((e) => e.threadId === threadId && e.turnIndex === turnIndex),
      () => false,
    );
  }

  jumpToSeq(seq: number): Promise<number | null> {
    return this.search(
      () => this.entries.find((e) => e.seq === seq),
      () => this.entries.length > 0 && this.entries[0].seq <= seq,
    );
  }
}
