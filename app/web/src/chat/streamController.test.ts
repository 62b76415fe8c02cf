import { describe, expect, it } from "vitest";
import { StreamController, type StreamDeps } from "./streamController";
import type { TurnHandler } from "./turnRouter";
import type { StreamEntry } from "./streamEntries";
import type { FreshStartState } from "./freshStart";
import type { TurnEvent } from "./turnEvent";

const COMPLETED: TurnEvent = {
  kind: "completed",
  usage: { inputTokens: 1, outputTokens: 1, cacheCreationInputTokens: 0, cacheReadInputTokens: 0 },
};

interface Call {
  method: string;
  params: unknown;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

function harness(initialFresh: FreshStartState = { floorSeq: 0, armed: false }) {
  const calls: Call[] = [];
  const handlers = new Map<string, TurnHandler>();
  let fresh = initialFresh;
  const clock = { now: 100_000 };
  const deps: StreamDeps = {
    request: ((method: string, params?: unknown) =>
      new Promise((resolve, reject) => calls.push({ method, params, resolve, reject }))) as StreamDeps["request"],
    watchTurn: (id, h) => handlers.set(id, h),
    unwatchTurn: (id) => handlers.delete(id),
    registerHelper: () => {},
    unregisterHelper: () => {},
    readFresh: () => fresh,
    writeFresh: (s) => (fresh = s),
    now: () => clock.now,
  };
  const c = new StreamController(deps);
  const pending = (method: string) => calls.filter((x) => x.method === method);
  const answer = async (method: string, value: unknown) => {
    const call = calls.find((x) => x.method === method);
    if (!call) throw new Error("no pending " + method);
    calls.splice(calls.indexOf(call), 1);
    call.resolve(value);
    await tick();
    return call;
  };
  const fail = async (method: string, text: string) => {
    const call = calls.find((x) => x.method === method)!;
    calls.splice(calls.indexOf(call), 1);
    call.reject(new Error(text));
    await tick();
  };
  const event = (turnId: string, e: TurnEvent) => handlers.get(turnId)?.(e);
  const reply = (turnId: string, text: string) => {
    event(turnId, { kind: "outputTextDelta", itemId: "i", delta: text });
    event(turnId, COMPLETED);
  };
  return { c, calls, pending, answer, fail, event, reply, handlers, clock, fresh: () => fresh };
}

function entry(seq: number, kind: string, threadId = "T", content = kind + seq): StreamEntry {
  return { seq, ts: seq * 1000, kind, threadId, turnIndex: seq, content };
}

async function loaded(h: ReturnType<typeof harness>, entries: StreamEntry[] = [], next: number | null = null) {
  const p = h.c.loadInitial();
  await h.answer("stream/entries", { entries, nextBeforeSeq: next });
  await p;
}

describe("sending", () => {
  it("serialises turn/send requests in the order typed while turns run together", async () => {
    const h = harness();
    await loaded(h);
    expect(h.c.sendStream("  one ", false)).toBe(true);
    expect(h.c.sendStream("two", false)).toBe(true);
    expect(h.c.sendStream("   ", false)).toBe(false);
    await tick();
    expect(h.pending("turn/send").map((x) => x.params)).toEqual([{ text: "one", fresh: false }]);
    await h.answer("turn/send", { threadId: "T", turnId: "t1", routing: { kind: "continue", evidence: [] } });
    expect(h.pending("turn/send").map((x) => x.params)).toEqual([{ text: "two", fresh: false }]);
    await h.answer("turn/send", { threadId: "T", turnId: "t2", routing: { kind: "continue", evidence: [] } });
    expect([...h.handlers.keys()]).toEqual(["t1", "t2"]);
    expect(h.c.store.getSnapshot().messages.map((m) => m.text)).toEqual(["one", "", "two", ""]);
  });

  it("keeps live replies until their durable entries arrive, then shows the entries alone", async () => {
    const h = harness();
    await loaded(h, [entry(1, "user_turn"), entry(2, "assistant_turn")]);
    h.c.sendStream("hi", false);
    await tick();
    await h.answer("turn/send", {
      threadId: "T",
      turnId: "t1",
      routing: { kind: "new", evidence: ["no live conversation"] },
    });
    h.reply("t1", "Hello there");
    expect(h.c.store.getSnapshot().messages.map((m) => m.text)).toEqual(["hi", "Hello there"]);
    h.c.ingestLive([entry(3, "user_turn", "T", "hi")]);
    expect(h.c.store.getSnapshot().messages.length).toBe(2);
    const routingBefore = h.c.routingByKey;
    h.c.ingestLive([{ ...entry(4, "assistant_turn", "T", "Hello there"), turnIndex: 3 }]);
    expect(h.c.store.getSnapshot().messages).toEqual([]);
    expect(h.c.liveRouting).toBeNull();
    // A new record replaces the map, so the history rows see the change.
    expect(h.c.routingByKey).not.toBe(routingBefore);
    expect(routingBefore.size).toBe(0);
    const record = h.c.routingByKey.get("T:3");
    expect(record?.routing).toEqual({ kind: "new", evidence: ["no live conversation"] });
  });

  it("a failed send shows the error and releases held messages", async () => {
    const h = harness();
    await loaded(h);
    h.c.sendStream("one", false);
    await tick();
    await h.fail("turn/send", "rpc error -32603: no provider");
    const messages = h.c.store.getSnapshot().messages;
    expect(messages[1]).toMatchObject({ text: "error: rpc error -32603: no provider", error: true, pending: false });
    expect(h.c.inFlight()).toBe(false);
  });
});

describe("fresh starts", () => {
  it("absorbs the old reply's entries under the floor and keeps the fresh message visible", async () => {
    const h = harness();
    await loaded(h, [entry(1, "user_turn"), entry(2, "assistant_turn")]);
    h.c.sendStream("old question", false);
    await tick();
    await h.answer("turn/send", { threadId: "T", turnId: "t1", routing: { kind: "continue", evidence: [] } });
    h.event("t1", { kind: "outputTextDelta", itemId: "i", delta: "partial" });
    const probe = h.c.freshStart();
    expect(h.fresh()).toEqual({ floorSeq: 2, armed: true });
    await h.answer("stream/entries", { entries: [entry(2, "assistant_turn")] });
    await probe;
    // a fresh message typed while the old reply runs is held
    expect(h.c.sendStream("new topic", true)).toBe(true);
    expect(h.c.held).toEqual([{ text: "new topic", fresh: true }]);
    await tick();
    expect(h.pending("turn/send").length).toBe(0);
    // the core records the old exchange while its turn finishes
    h.c.ingestLive([entry(3, "user_turn", "T", "old question")]);
    expect(h.fresh().floorSeq).toBe(3);
    h.c.ingestLive([entry(4, "assistant_turn", "T", "partial")]);
    expect(h.fresh().floorSeq).toBe(4);
    h.event("t1", COMPLETED);
    await tick();
    expect(h.pending("turn/send").map((x) => x.params)).toEqual([{ text: "new topic", fresh: true }]);
    await h.answer("turn/send", {
      threadId: "T",
      turnId: "t2",
      routing: { kind: "new", evidence: ["explicit fresh start"] },
    });
    h.c.ingestLive([entry(5, "user_turn", "T", "new topic")]);
    expect(h.fresh().floorSeq).toBe(4);
    expect(h.c.shownEntries().map((e) => e.seq)).toEqual([5]);
  });

  it("a probe that finds a newer entry raises the floor to it", async () => {
    const h = harness();
    await loaded(h, [entry(1, "user_turn")]);
    const probe = h.c.freshStart();
    await h.answer("stream/entries", { entries: [entry(7, "assistant_turn")] });
    await probe;
    expect(h.fresh()).toEqual({ floorSeq: 7, armed: true });
  });

  it("with no history and a failed probe, the next initial load places the floor when armed", async () => {
    const h = harness();
    const probe = h.c.freshStart();
    await h.fail("stream/entries", "rpc error -32603: busy");
    await probe;
    expect(h.fresh()).toEqual({ floorSeq: 0, armed: true });
    await loaded(h, [entry(8, "user_turn"), entry(9, "assistant_turn")]);
    expect(h.fresh()).toEqual({ floorSeq: 9, armed: true });
    expect(h.c.flooredToTop()).toBe(true);
    expect(h.c.reachedStart()).toBe(true);
  });

  it("showing earlier conversation lifts the floor, disarms and sends the held fresh message as plain", async () => {
    const h = harness();
    await loaded(h, [entry(1, "user_turn"), entry(2, "assistant_turn")]);
    h.c.sendStream("working", false);
    await tick();
    await h.answer("turn/send", { threadId: "T", turnId: "t1", routing: { kind: "continue", evidence: [] } });
    void h.c.freshStart();
    h.c.sendStream("fresh one", true);
    h.c.showEarlier();
    expect(h.fresh()).toEqual({ floorSeq: 0, armed: false });
    await tick();
    expect(h.pending("turn/send").map((x) => x.params)).toEqual([{ text: "fresh one", fresh: false }]);
  });

  it("a jump to an entry below the floor lifts the floor", async () => {
    const h = harness({ floorSeq: 3, armed: false });
    await loaded(h, [entry(2, "user_turn"), entry(3, "assistant_turn"), entry(4, "user_turn")]);
    expect(h.c.shownEntries().map((e) => e.seq)).toEqual([4]);
    await expect(h.c.jumpToSeq(2)).resolves.toBe(2);
    expect(h.fresh().floorSeq).toBe(0);
  });
});

describe("stop", () => {
  it("Stop with held messages cancels the running turn and the next, then sends the held ones", async () => {
    const h = harness();
    await loaded(h);
    h.c.sendStream("a", false);
    h.c.sendStream("b", false);
    await tick();
    await h.answer("turn/send", { threadId: "T", turnId: "t1", routing: { kind: "continue", evidence: [] } });
    await h.answer("turn/send", { threadId: "T", turnId: "t2", routing: { kind: "continue", evidence: [] } });
    void h.c.freshStart();
    h.c.sendStream("fresh 1", true);
    h.c.sendStream("plain 2", false);
    expect(h.c.held).toEqual([
      { text: "fresh 1", fresh: true },
      { text: "plain 2", fresh: false },
    ]);
    h.c.cancel();
    expect(h.pending("turn/cancel").map((x) => (x.params as { turnId: string }).turnId)).toEqual(["t1", "t2"]);
    expect(h.c.held).toEqual([]);
    await tick();
    expect(h.pending("turn/send").map((x) => x.params)).toEqual([{ text: "fresh 1", fresh: true }]);
  });

  it("does nothing while the oldest message's turn/send is unanswered", async () => {
    const h = harness();
    await loaded(h);
    h.c.sendStream("a", false);
    h.c.cancel();
    expect(h.pending("turn/cancel")).toEqual([]);
  });

  it("remembers a cancel for 10 s so that a fresh start still absorbs the old entries", async () => {
    const h = harness();
    await loaded(h, [entry(1, "assistant_turn")]);
    h.c.sendStream("a", false);
    await tick();
    await h.answer("turn/send", { threadId: "T", turnId: "t1", routing: { kind: "continue", evidence: [] } });
    h.c.cancel();
    h.clock.now += 5_000;
    void h.c.freshStart();
    expect(h.fresh().floorSeq).toBe(1);
    // the canceled turn left no reply: its user entry alone is absorbed
    h.c.ingestLive([entry(2, "user_turn", "T", "a")]);
    expect(h.fresh().floorSeq).toBe(2);
    h.c.ingestLive([entry(3, "user_turn", "T", "next")]);
    expect(h.fresh().floorSeq).toBe(2);
  });

  it("forgets the cancel after 10 s", async () => {
    const h = harness();
    await loaded(h, [entry(1, "assistant_turn")]);
    h.c.sendStream("a", false);
    await tick();
    await h.answer("turn/send", { threadId: "T", turnId: "t1", routing: { kind: "continue", evidence: [] } });
    h.c.cancel();
    h.clock.now += 10_000;
    void h.c.freshStart();
    h.c.ingestLive([entry(2, "user_turn", "T", "a")]);
    expect(h.fresh().floorSeq).toBe(1);
  });
});

describe("history", () => {
  it("keeps the last 200 live entries until an older page was loaded", async () => {
    const h = harness();
    await loaded(h, [entry(1000, "proactive")], 1000);
    for (let i = 1; i <= 201; i++) h.c.ingestLive([entry(1000 + i, "proactive")]);
    expect(h.c.entries.length).toBe(200);
    expect(h.c.entries[0].seq).toBe(1002);
    const older = h.c.loadOlder();
    await h.answer("stream/entries", { entries: [entry(990, "proactive")], nextBeforeSeq: null });
    await older;
    for (let i = 202; i <= 210; i++) h.c.ingestLive([entry(1000 + i, "proactive")]);
    expect(h.c.entries.length).toBe(210);
    expect(h.c.reachedStart()).toBe(true);
  });

  it("a failed initial load is reported and retried", async () => {
    const h = harness();
    const p = h.c.loadInitial();
    await h.fail("stream/entries", "server disconnected");
    await p;
    expect(h.c.initialError).toBe("server disconnected");
    expect(h.c.initialLoaded).toBe(true);
    await loaded(h, [entry(1, "user_turn")]);
    expect(h.c.initialError).toBeNull();
  });
});

describe("approvals", () => {
  it("a failed turn/approve keeps the approval; a successful one removes it", async () => {
    const h = harness();
    await loaded(h);
    h.c.sendStream("write it", false);
    await tick();
    await h.answer("turn/send", { threadId: "T", turnId: "t1", routing: { kind: "continue", evidence: [] } });
    h.event("t1", {
      kind: "approvalRequested",
      itemId: "x",
      toolUseId: "u1",
      agentId: "agent:root:T",
      name: "fs_write",
      input: { path: "a.md" },
    });
    const first = h.c.respondApproval("u1", true);
    await h.fail("turn/approve", "rpc error -32602: no pending approval");
    await expect(first).resolves.toEqual({ ok: false, error: "rpc error -32602: no pending approval" });
    expect(h.c.store.getSnapshot().pendingApprovals.map((a) => a.toolUseId)).toEqual(["u1"]);
    const second = h.c.respondApproval("u1", false);
    const call = await h.answer("turn/approve", {});
    expect(call.params).toEqual({ toolUseId: "u1", approve: false, reason: undefined, agentId: "agent:root:T" });
    await expect(second).resolves.toEqual({ ok: true });
    expect(h.c.store.getSnapshot().pendingApprovals).toEqual([]);
  });

  it("a durable notice is replaced by its entry", async () => {
    const h = harness();
    await loaded(h);
    const done = h.c.durableAssistantNotice("Saved the file.");
    expect(h.c.store.getSnapshot().messages.map((m) => m.text)).toEqual(["Saved the file."]);
    await h.answer("thread/start", { threadId: "N" });
    const call = await h.answer("thread/append_notice", null);
    await done;
    expect(call.params).toEqual({ threadId: "N", text: "Saved the file." });
    h.c.ingestLive([entry(1, "assistant_turn", "N", "Saved the file.")]);
    expect(h.c.store.getSnapshot().messages).toEqual([]);
  });
});

describe("failed turns", () => {
  const noKey = "api error (status 401): no anthropic API key";
  // As the core reports a turn whose model request fails: the error event,
  // then the user's message as a durable entry.
  async function failedTurn(h: ReturnType<typeof harness>, text: string, turnId: string, seq: number) {
    h.c.sendStream(text, false);
    await tick();
    await h.answer("turn/send", { threadId: "T", turnId, routing: { kind: "continue", evidence: [] } });
    h.event(turnId, { kind: "error", message: noKey });
    h.c.ingestLive([entry(seq, "user_turn", "T", text)]);
    h.event(turnId, COMPLETED);
  }
  const live = (h: ReturnType<typeof harness>) =>
    h.c.store.getSnapshot().messages.map((m) => (m.error ? "error " : "") + m.role + ": " + m.text);
  const history = (h: ReturnType<typeof harness>) => h.c.visibleEntries().map((e) => e.kind + ": " + e.content);

  it("show each message once: live beside its error while kept, from history once let go", async () => {
    const h = harness();
    await loaded(h);
    await failedTurn(h, "first", "t1", 1);
    expect(live(h)).toEqual(["user: first", "error assistant: " + noKey]);
    expect(history(h)).toEqual([]);
    expect(h.c.inFlight()).toBe(false);

    await failedTurn(h, "second", "t2", 2);
    expect(live(h)).toEqual(["user: second", "error assistant: " + noKey]);
    expect(history(h)).toEqual(["user_turn: first"]);
  });

  it("history loaded again does not bring a kept message back", async () => {
    const h = harness();
    await loaded(h);
    await failedTurn(h, "first", "t1", 1);
    const again = h.c.loadInitial();
    await h.answer("stream/entries", { entries: [entry(1, "user_turn", "T", "first")], nextBeforeSeq: null });
    await again;
    expect(history(h)).toEqual([]);
    expect(live(h)).toEqual(["user: first", "error assistant: " + noKey]);
  });

  it("keeps the list as it was while nothing it depends on changed", async () => {
    const h = harness();
    await loaded(h, [entry(1, "user_turn", "T", "old"), entry(2, "assistant_turn", "T", "answer")]);
    const before = h.c.visibleEntries();
    h.c.sendStream("new", false);
    await tick();
    await h.answer("turn/send", { threadId: "T", turnId: "t1", routing: { kind: "continue", evidence: [] } });
    h.event("t1", { kind: "outputTextDelta", itemId: "i", delta: "typing" });
    expect(h.c.visibleEntries()).toBe(before);
  });
});
