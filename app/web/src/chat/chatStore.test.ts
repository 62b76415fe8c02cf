import { describe, expect, it } from "vitest";
import { createChatStore } from "./chatStore";
import type { Message, Role } from "./message";
import { groupMessages } from "./grouping";
import type { TurnEvent } from "./turnEvent";

const COMPLETED: TurnEvent = {
  kind: "completed",
  usage: { inputTokens: 1, outputTokens: 1, cacheCreationInputTokens: 0, cacheReadInputTokens: 0 },
};

function tracked() {
  const log: string[] = [];
  const store = createChatStore({
    onThreadTracked: (t) => log.push("track " + t),
    onThreadUntracked: (t) => log.push("untrack " + t),
    onTurnUnregister: (t) => log.push("unwatch " + t),
  });
  return { store, log };
}

function sendBound(store: ReturnType<typeof createChatStore>, text: string, turnId: string, threadId = "T") {
  const key = store.currentKey();
  const assistantId = store.beginSend(key, text);
  store.promote(key, threadId);
  store.bindTurn(key, assistantId, turnId);
  return { key, assistantId };
}

describe("slots", () => {
  it("evicts the only idle slot that is not current; keeps a ninth when all others are busy", () => {
    const { store, log } = tracked();
    for (let i = 1; i <= 8; i++) {
      store.switchToThread("T" + i);
      if (i <= 7) store.beginSend(store.currentKey(), "busy " + i);
    }
    // T8 is current and idle; T1..T7 busy
    store.switchToThread("T9");
    expect(store.slotCount()).toBe(8);
    expect(store.trackedThreadIds()).not.toContain("T8");
    expect(log).toContain("untrack T8");

    const { store: full } = tracked();
    for (let i = 1; i <= 9; i++) {
      full.switchToThread("U" + i);
      full.beginSend(full.currentKey(), "busy");
    }
    expect(full.slotCount()).toBe(9);
  });

  it("switching away from an empty new chat removes that slot", () => {
    const { store } = tracked();
    expect(store.slotCount()).toBe(1);
    const first = store.currentKey();
    expect(store.switchToThread("T").needsResume).toBe(true);
    expect(store.slotCount()).toBe(1);
    expect(store.currentKey()).not.toBe(first);
    expect(store.switchToThread("T").needsResume).toBe(false);
  });

  it("a new chat reuses an empty slot and resumed messages get fresh ids", () => {
    const { store } = tracked();
    store.switchToThread("T");
    store.setResumed(store.currentKey(), [
      { role: "user", text: "hi" },
      { role: "assistant", text: "hello" },
    ]);
    expect(store.getSnapshot().messages.map((m) => m.text)).toEqual(["hi", "hello"]);
    store.newChat();
    const fresh = store.currentKey();
    store.newChat();
    expect(store.currentKey()).toBe(fresh);
    expect(store.slotCount()).toBe(2);
  });
});

describe("foreground events", () => {
  it("streams text, joining output items, and settles on completion", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "hello", "t1");
    store.applyForegroundEvent(key, "t1", { kind: "outputTextDelta", itemId: "a", delta: "First." });
    store.applyForegroundEvent(key, "t1", { kind: "reasoningDelta", itemId: "r", delta: "hmm" });
    store.applyForegroundEvent(key, "t1", { kind: "outputTextDelta", itemId: "b", delta: "Second" });
    expect(store.applyForegroundEvent(key, "nope", COMPLETED)).toBeUndefined();
    const result = store.applyForegroundEvent(key, "t1", COMPLETED);
    expect(result).toEqual({ durableReplyExpected: true });
    const reply = store.getSnapshot().messages[1];
    expect(reply).toMatchObject({ text: "First. Second", reasoning: "hmm", pending: false });
    expect(store.isCurrentBusy()).toBe(false);
  });

  it("an error keeps the user message and shows the error text when nothing was said", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "hello", "t1");
    const result = store.applyForegroundEvent(key, "t1", { kind: "error", message: "provider down" });
    expect(result).toEqual({ durableReplyExpected: false });
    expect(store.getSnapshot().messages.map((m) => [m.role, m.text, !!m.error])).toEqual([
      ["user", "hello", false],
      ["assistant", "provider down", true],
    ]);
    store.settleExchange({ dropSticky: false });
    expect(store.getSnapshot().messages.length).toBe(2);
    store.settleExchange({ dropSticky: true });
    expect(store.getSnapshot().messages.length).toBe(0);
  });

  it("places a tool request above a pipelined user message", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "one", "t1");
    sendBound(store, "two", "t2");
    store.applyForegroundEvent(key, "t1", {
      kind: "toolUseRequested",
      itemId: "i",
      toolUseId: "u1",
      agentId: "agent:root:T",
      name: "shell_run",
      input: {},
    });
    store.applyForegroundEvent(key, "t1", {
      kind: "toolResult",
      itemId: "i",
      toolUseId: "u1",
      name: "shell_run",
      content: "ok",
      isError: false,
    });
    expect(store.getSnapshot().activity).toBe("Running a command…");
    expect(store.getSnapshot().messages.map((m) => m.role + ":" + m.text)).toEqual([
      "user:one",
      "assistant:",
      "tool:shell_run",
      "user:two",
      "assistant:",
    ]);
    expect(store.getSnapshot().messages[2].toolResult).toBe("ok");
    expect(store.nextPipelinedUserId()).toBe(store.getSnapshot().messages[3].id);
  });

  it("records approvals once and clears them with activity at the end", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "write", "t1");
    const ask: TurnEvent = {
      kind: "approvalRequested",
      itemId: "i",
      toolUseId: "u",
      name: "fs_write",
      input: { path: "a.md" },
      agentId: "agent:root:T",
    };
    store.applyForegroundEvent(key, "t1", ask);
    store.applyForegroundEvent(key, "t1", ask);
    expect(store.getSnapshot().pendingApprovals).toEqual([
      { toolUseId: "u", name: "fs_write", input: { path: "a.md" }, agentId: "agent:root:T" },
    ]);
    expect(store.approvalAgentId("u")).toBe("agent:root:T");
    store.applyForegroundEvent(key, "t1", { kind: "canceled" });
    expect(store.getSnapshot().pendingApprovals).toEqual([]);
  });

  it("a reply that ends without text while another is in flight drops its user message", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "one", "t1");
    sendBound(store, "two", "t2");
    store.applyForegroundEvent(key, "t1", COMPLETED);
    expect(store.getSnapshot().messages.map((m) => m.text)).toEqual(["", "two", ""]);
    expect(store.retiredCount()).toBe(0);
  });
});

describe("cancel", () => {
  it("a canceled reply with text is retired while other exchanges are in flight", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "one", "t1");
    sendBound(store, "two", "t2");
    store.applyForegroundEvent(key, "t1", { kind: "outputTextDelta", itemId: "a", delta: "partial" });
    expect(store.cancelCurrent("t1")).toEqual({ durableReplyExpected: true });
    expect(store.retiredCount()).toBe(1);
    expect(store.getSnapshot().messages.map((m) => m.text)).toEqual(["one", "partial", "two", ""]);
    store.settleOldestRetired();
    expect(store.getSnapshot().messages.map((m) => m.text)).toEqual(["two", ""]);
  });

  it("a canceled reply without text keeps its empty assistant message as sticky", () => {
    const { store } = tracked();
    sendBound(store, "one", "t1");
    expect(store.cancelCurrent("t1")).toEqual({ durableReplyExpected: false });
    expect(store.isCurrentBusy()).toBe(false);
    store.settleExchange({ dropSticky: false });
    expect(store.getSnapshot().messages.map((m) => m.role)).toEqual(["assistant"]);
    expect(store.getSnapshot().messages[0].pending).toBe(false);
    expect(store.cancelCurrent("unknown")).toEqual({ durableReplyExpected: false });
  });

  it("a failed send keeps the user message and shows the error in the reply", () => {
    const { store } = tracked();
    const key = store.currentKey();
    const id = store.beginSend(key, "hi");
    store.sendFailed(key, id, "error: rpc error -32603: nope");
    expect(store.isCurrentBusy()).toBe(false);
    store.settleExchange({ dropSticky: false });
    expect(store.getSnapshot().messages.map((m) => [m.text, !!m.error])).toEqual([
      ["hi", false],
      ["error: rpc error -32603: nope", true],
    ]);
  });

  it("clear unregisters turns and untracks the thread", () => {
    const { store, log } = tracked();
    sendBound(store, "one", "t1", "TX");
    store.clear();
    expect(log).toEqual(["track TX", "unwatch t1", "untrack TX"]);
    expect(store.getSnapshot()).toMatchObject({ messages: [], busy: false, threadId: null });
  });
});

describe("helper and server turns", () => {
  it("creates one card per helper, nests a child card and settles finished helpers", () => {
    const { store } = tracked();
    store.switchToThread("T");
    store.applySubagentEvent("T", "h1", "Scout", undefined, "ht1", {
      kind: "outputTextDelta",
      itemId: "x",
      delta: "looking",
    });
    store.applySubagentEvent("T", "h1", "Scout", undefined, "ht1", {
      kind: "toolUseRequested",
      itemId: "s",
      toolUseId: "s1",
      agentId: "h1",
      name: "http_get",
      input: {},
    });
    store.applySubagentEvent("T", "h2", "Digger", "h1", "ht2", { kind: "reasoningDelta", itemId: "r", delta: "…" });
    store.applySubagentEvent("T", "h3", "Late", undefined, "ht3", COMPLETED);
    const messages = store.getSnapshot().messages;
    expect(messages.map((m) => m.agentLabel)).toEqual(["Scout", "Digger"]);
    expect(messages[0].subTools?.map((t) => t.text)).toEqual(["http_get"]);
    const grouped = groupMessages(messages);
    expect(grouped.items.length).toBe(1);
    expect(grouped.children.get("h1")?.map((m) => m.agentLabel)).toEqual(["Digger"]);
    store.settleFinishedSubagents(["h1"]);
    expect(store.getSnapshot().messages.map((m) => m.pending)).toEqual([false, true]);
  });

  it("a core-started turn grows its own reply and ignores a stray end", () => {
    const { store } = tracked();
    store.switchToThread("T");
    store.applyServerEvent("T", "turn_srv_1", COMPLETED);
    store.applyServerEvent("T", "turn_srv_1", { kind: "outputTextDelta", itemId: "a", delta: "Reminder" });
    store.applyServerEvent("T", "turn_srv_1", COMPLETED);
    expect(store.getSnapshot().messages.map((m) => [m.text, m.pending])).toEqual([["Reminder", false]]);
  });
});

describe("a reply kept in the chunks it streamed in", () => {
  const delta = (itemId: string, text: string): TurnEvent => ({ kind: "outputTextDelta", itemId, delta: text });

  it("appends each delta as a chunk; the text is their join, spaced between output items", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "q", "t1");
    const seen: string[] = [];
    for (const [item, text] of [
      ["a", "Hello"],
      ["a", ", world."],
      ["a", ""],
      ["b", "Next"],
      ["b", " item"],
      ["c", "\nLast"],
    ]) {
      store.applyForegroundEvent(key, "t1", delta(item, text));
      seen.push(store.getSnapshot().messages[1].text);
    }
    expect(seen).toEqual([
      "Hello",
      "Hello, world.",
      "Hello, world.",
      "Hello, world. Next",
      "Hello, world. Next item",
      "Hello, world. Next item\nLast",
    ]);
    const streaming = store.getSnapshot().messages[1];
    expect(streaming.chunks?.count).toBe(6);
    expect(streaming.chunks?.toString()).toBe(streaming.text);
    expect(streaming.pending).toBe(true);

    store.applyForegroundEvent(key, "t1", COMPLETED);
    const settled = store.getSnapshot().messages[1];
    expect(settled).toMatchObject({ pending: false, text: "Hello, world. Next item\nLast" });
    expect(settled.chunks?.toString()).toBe(settled.text);
  });

  it("an earlier snapshot keeps the text it had while the reply grows", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "q", "t1");
    store.applyForegroundEvent(key, "t1", delta("a", "one "));
    const before = store.getSnapshot().messages[1];
    store.applyForegroundEvent(key, "t1", delta("a", "two"));
    expect(before.text).toBe("one ");
    expect(store.getSnapshot().messages[1].text).toBe("one two");
  });

  it("a conversation cleared mid-stream starts its next reply from nothing", () => {
    const { store } = tracked();
    const first = sendBound(store, "q", "t1");
    store.applyForegroundEvent(first.key, "t1", delta("a", "Half an ans"));
    store.clear();
    expect(store.getSnapshot().messages).toEqual([]);
    // A late delta of the cleared turn finds nothing to grow.
    expect(store.applyForegroundEvent(first.key, "t1", delta("a", "wer"))).toBeUndefined();
    const second = sendBound(store, "again", "t2");
    store.applyForegroundEvent(second.key, "t2", delta("x", "Fresh"));
    store.applyForegroundEvent(second.key, "t2", delta("x", " start"));
    expect(store.getSnapshot().messages.map((m) => m.text)).toEqual(["again", "Fresh start"]);
  });

  it("an error or a failed send replaces the streamed text and its chunks", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "q", "t1");
    store.applyForegroundEvent(key, "t1", delta("a", ""));
    store.applyForegroundEvent(key, "t1", { kind: "error", message: "overloaded" });
    const failed = store.getSnapshot().messages[1];
    expect(failed).toMatchObject({ text: "overloaded", error: true, pending: false });
    expect(failed.chunks).toBeUndefined();

    const other = tracked().store;
    const sent = sendBound(other, "q", "t9");
    other.applyForegroundEvent(sent.key, "t9", delta("a", "partial"));
    other.sendFailed(sent.key, sent.assistantId, "error: gone");
    const reply = other.getSnapshot().messages[1];
    expect(reply).toMatchObject({ text: "error: gone", error: true });
    expect(reply.chunks).toBeUndefined();
  });

  it("an error after some text keeps the text", () => {
    const { store } = tracked();
    const { key } = sendBound(store, "q", "t1");
    store.applyForegroundEvent(key, "t1", delta("a", "Some text"));
    store.applyForegroundEvent(key, "t1", { kind: "error", message: "overloaded" });
    expect(store.getSnapshot().messages[1]).toMatchObject({ text: "Some text", error: true });
  });
});

describe("message grouping", () => {
  it("joins tools to the nearest assistant message or tool group, skipping helper cards", () => {
    const m = (id: string, role: Role, extra = {}): Message => ({ id, role, text: id, ...extra });
    const { items } = groupMessages([
      m("u1", "user"),
      m("t1", "tool"),
      m("a1", "assistant"),
      m("s1", "subagent", { agentId: "h" }),
      m("t2", "tool"),
      m("t3", "tool"),
    ]);
    expect(
      items.map((i) =>
        i.kind === "tools"
          ? "tools[" + i.tools.map((t) => t.id) + "]"
          : i.message.id + "[" + i.tools.map((t) => t.id) + "]",
      ),
    ).toEqual(["u1[]", "tools[t1]", "a1[t2,t3]", "s1[]"]);
  });
});
