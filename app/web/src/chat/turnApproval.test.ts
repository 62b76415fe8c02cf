import { describe, expect, it } from "vitest";
import type { SendRequest } from "../bridge/requests";
import { createChatStore } from "./chatStore";
import { answerTurnApproval } from "./turnApproval";

// A thread whose turn waits at an approval gate.
function waitingAtGate(threadId = "T") {
  const store = createChatStore();
  store.switchToThread(threadId);
  const key = store.currentKey();
  const assistantId = store.beginSend(key, "write it");
  store.bindTurn(key, assistantId, "t1");
  store.applyForegroundEvent(key, "t1", {
    kind: "approvalRequested",
    itemId: "i",
    toolUseId: "u1",
    name: "fs_write",
    input: { path: "a.md" },
    agentId: "agent:root:" + threadId,
  });
  return store;
}

// A request function whose answers the test gives one by one.
function heldRequests() {
  const calls: { method: string; params: unknown; settle: (error?: string) => void }[] = [];
  const request = ((method: string, params: unknown) =>
    new Promise((resolve, reject) =>
      calls.push({
        method,
        params,
        settle: (error) => (error ? reject(new Error(error)) : resolve({ delivered: true })),
      }),
    )) as unknown as SendRequest;
  return { calls, request };
}

const pending = (store: ReturnType<typeof createChatStore>) =>
  store.getSnapshot().pendingApprovals.map((a) => a.toolUseId);

describe("answering a turn's approval", () => {
  it("keeps the card until the answer is taken, and keeps it with the error when it fails", async () => {
    const store = waitingAtGate();
    const { calls, request } = heldRequests();
    const failed = answerTurnApproval(store, request, "u1", true);
    expect(pending(store)).toEqual(["u1"]);
    calls[0].settle("rpc error -32602: no pending approval");
    await expect(failed).resolves.toEqual({ ok: false, error: "rpc error -32602: no pending approval" });
    expect(pending(store)).toEqual(["u1"]);

    const taken = answerTurnApproval(store, request, "u1", false, "not now");
    expect(pending(store)).toEqual(["u1"]);
    calls[1].settle();
    await expect(taken).resolves.toEqual({ ok: true });
    expect(calls.map((c) => [c.method, c.params])).toEqual([
      ["turn/approve", { toolUseId: "u1", approve: true, reason: undefined, agentId: "agent:root:T" }],
      ["turn/approve", { toolUseId: "u1", approve: false, reason: "not now", agentId: "agent:root:T" }],
    ]);
    expect(pending(store)).toEqual([]);
  });

  it("an answer taken after the user switched threads removes the card from its own thread", async () => {
    const store = waitingAtGate("A");
    const { calls, request } = heldRequests();
    const taken = answerTurnApproval(store, request, "u1", true);
    store.switchToThread("B");
    calls[0].settle();
    await expect(taken).resolves.toEqual({ ok: true });
    store.switchToThread("A");
    expect(pending(store)).toEqual([]);
  });
});
