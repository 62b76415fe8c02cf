import { describe, expect, it } from "vitest";
import {
  currentSlot,
  initialChatState,
  reduceChat,
  type ChatAction,
  type ChatEffect,
  type ChatOutcome,
  type ChatState,
} from "./chatReducer";
import type { TurnEvent } from "./turnEvent";
import { TextChunks } from "../markdown/textChunks";

const COMPLETED: TurnEvent = {
  kind: "completed",
  usage: { inputTokens: 1, outputTokens: 1, cacheCreationInputTokens: 0, cacheReadInputTokens: 0 },
};
const delta = (text: string, itemId = "i1"): TurnEvent => ({ kind: "outputTextDelta", itemId, delta: text });
const toolCall = (toolUseId: string) => ({
  itemId: "t",
  toolUseId,
  agentId: "",
  name: "shell",
  input: { command: "ls" },
});
const tool = (toolUseId: string): TurnEvent => ({ kind: "toolUseRequested", ...toolCall(toolUseId) });
const approval = (toolUseId: string): TurnEvent => ({ kind: "approvalRequested", ...toolCall(toolUseId) });

// A conversation on thread T with one send bound to turn R1: messages m1 (user), m2 (reply).
const SENT: ChatAction[] = [
  { kind: "beginSend", key: "s1", text: "hi" },
  { kind: "promote", key: "s1", threadId: "T" },
  { kind: "bindTurn", key: "s1", assistantId: "m2", turnId: "R1" },
];
// A second send pipelined behind the first: m3 (user), m4 (reply), turn R2.
const PIPELINED: ChatAction[] = [
  ...SENT,
  { kind: "beginSend", key: "s1", text: "and then" },
  { kind: "bindTurn", key: "s1", assistantId: "m4", turnId: "R2" },
];
const foreground = (turnId: string, event: TurnEvent): ChatAction => ({
  kind: "foregroundEvent",
  key: "s1",
  turnId,
  event,
});

function run(actions: ChatAction[], state = initialChatState()) {
  let effects: ChatEffect[] = [];
  let outcome: ChatOutcome = {};
  for (const action of actions) ({ state, effects, outcome } = reduceChat(state, action));
  return { state, effects, outcome };
}

const view = (state: ChatState) => {
  const slot = currentSlot(state);
  return {
    messages: slot.messages.map((m) =>
      `${m.id} ${m.role}${m.pending ? "…" : ""}${m.error ? "!" : ""} ${m.text}`.trim(),
    ),
    busy: slot.busy,
    activity: slot.activity,
    approvals: slot.pendingApprovals.map((a) => a.toolUseId),
    retired: slot.retired.map((e) => e.assistantId),
    sticky: [...slot.sticky],
  };
};

interface Case {
  name: string;
  before: ChatAction[];
  action: ChatAction;
  want: Partial<ReturnType<typeof view>>;
  effects?: ChatEffect[];
  outcome?: ChatOutcome;
}

const cases: Case[] = [
  {
    name: "a send adds the user message and a pending reply",
    before: [],
    action: { kind: "beginSend", key: "s1", text: "hi" },
    want: { messages: ["m1 user hi", "m2 assistant…"], busy: true },
    outcome: { messageId: "m2" },
  },
  {
    name: "promoting a new chat to a thread tracks the thread",
    before: [{ kind: "beginSend", key: "s1", text: "hi" }],
    action: { kind: "promote", key: "s1", threadId: "T" },
    want: { busy: true },
    effects: [{ kind: "threadTracked", threadId: "T" }],
  },
  {
    name: "deltas of two output items are joined with a space",
    before: [...SENT, foreground("R1", delta("Hello"))],
    action: foreground("R1", delta("world", "i2")),
    want: { messages: ["m1 user hi", "m2 assistant… Hello world"] },
  },
  {
    name: "a tool request shows the activity and goes above a pipelined message",
    before: PIPELINED,
    action: foreground("R1", tool("u1")),
    want: {
      messages: ["m1 user hi", "m2 assistant…", "m5 tool shell", "m3 user and then", "m4 assistant…"],
      activity: "Running a command…",
    },
  },
  {
    name: "an approval is recorded once",
    before: [...SENT, foreground("R1", approval("u1"))],
    action: foreground("R1", approval("u1")),
    want: { approvals: ["u1"] },
  },
  {
    name: "a reply with text that ends while another is in flight is retired",
    before: [...PIPELINED, foreground("R1", delta("done"))],
    action: foreground("R1", COMPLETED),
    want: { retired: ["m2"], busy: true, approvals: [] },
    outcome: { durableReplyExpected: true },
  },
  {
    name: "an empty reply that ends while another is in flight drops its user message and sticks",
    before: PIPELINED,
    action: foreground("R1", COMPLETED),
    want: { messages: ["m2 assistant", "m3 user and then", "m4 assistant…"], sticky: ["m2"] },
    outcome: { durableReplyExpected: false },
  },
  {
    name: "an error with no text shows the error and keeps the user message",
    before: SENT,
    action: foreground("R1", { kind: "error", message: "overloaded" }),
    want: { messages: ["m1 user hi", "m2 assistant! overloaded"], busy: false, sticky: ["m1", "m2"] },
    outcome: { durableReplyExpected: false },
  },
  {
    name: "an event of an unknown turn changes nothing and answers nothing",
    before: SENT,
    action: foreground("R9", delta("stray")),
    want: { messages: ["m1 user hi", "m2 assistant…"], busy: true },
    outcome: {},
  },
  {
    name: "a failed send marks the reply and keeps both messages",
    before: [{ kind: "beginSend", key: "s1", text: "hi" }],
    action: { kind: "sendFailed", key: "s1", assistantId: "m2", text: "no connection" },
    want: { messages: ["m1 user hi", "m2 assistant! no connection"], busy: false, sticky: ["m1", "m2"] },
  },
  {
    name: "cancelling a reply with text keeps it and stops its pending mark",
    before: [...SENT, foreground("R1", delta("partial"))],
    action: { kind: "cancelCurrent", turnId: "R1" },
    want: { messages: ["m1 user hi", "m2 assistant partial"], busy: false, activity: null },
    outcome: { durableReplyExpected: true },
  },
  {
    name: "settling keeps the sticky messages and the exchanges in flight",
    before: [...PIPELINED, foreground("R1", COMPLETED)],
    action: { kind: "settleExchange", dropSticky: false },
    want: { messages: ["m2 assistant", "m3 user and then", "m4 assistant…"], busy: true },
  },
  {
    name: "settling with the sticky ones dropped keeps only the exchanges in flight",
    before: [...PIPELINED, foreground("R1", COMPLETED)],
    action: { kind: "settleExchange", dropSticky: true },
    want: { messages: ["m3 user and then", "m4 assistant…"], sticky: [] },
  },
  {
    name: "clearing empties the slot, unregisters its turns and untracks its thread",
    before: PIPELINED,
    action: { kind: "clear" },
    want: { messages: [], busy: false, retired: [], sticky: [] },
    effects: [
      { kind: "turnUnregistered", turnId: "R1" },
      { kind: "turnUnregistered", turnId: "R2" },
      { kind: "threadUntracked", threadId: "T" },
    ],
  },
  {
    name: "a turn the core started grows a reply of its own",
    before: SENT,
    action: { kind: "serverEvent", threadId: "T", turnId: "X", event: delta("from a schedule") },
    want: { messages: ["m1 user hi", "m2 assistant…", "m3 assistant… from a schedule"] },
  },
  {
    name: "a stray end of a turn the core started adds nothing",
    before: SENT,
    action: { kind: "serverEvent", threadId: "T", turnId: "X", event: COMPLETED },
    want: { messages: ["m1 user hi", "m2 assistant…"] },
  },
];

describe("reduceChat", () => {
  it.each(cases)("$name", ({ before, action, want, effects = [], outcome }) => {
    const step = reduceChat(run(before).state, action);
    expect(view(step.state)).toMatchObject(want);
    expect(step.effects).toEqual(effects);
    if (outcome) expect(step.outcome).toEqual(outcome);
  });

  // A serialization that sees into maps and sets, to compare states by value.
  // Chunks share their list with the longer chunks appended to them (each
  // value keeps its own count), so they compare by the text they hold.
  const dump = (state: ChatState) =>
    JSON.stringify(state, (_key, value) => {
      if (value instanceof Map || value instanceof Set) return [...value];
      return value instanceof TextChunks ? value.toString() : value;
    });

  it.each(cases)("leaves the state it was given as it was: $name", ({ before, action }) => {
    const given = run(before).state;
    const copy = dump(given);
    reduceChat(given, action);
    expect(dump(given)).toBe(copy);
  });
});

describe("slots", () => {
  const switchTo = (threadId: string): ChatAction => ({ kind: "switchToThread", threadId });

  it("opening a thread makes a slot that needs resuming; the new chat it leaves goes", () => {
    const { state, effects, outcome } = run([switchTo("T")]);
    expect(outcome).toEqual({ needsResume: true });
    expect(effects).toEqual([{ kind: "threadTracked", threadId: "T" }]);
    expect([...state.slots.keys()]).toEqual(["s2"]);
    expect(reduceChat(state, switchTo("T")).outcome).toEqual({ needsResume: false });
  });

  it("a ninth thread evicts the idle slot used longest ago, never a busy one", () => {
    const busy = (i: number): ChatAction[] => [switchTo("T" + i), { kind: "beginSend", key: "s" + (i + 1), text: "x" }];
    const eight = run([...[1, 2, 3, 4, 5, 6, 7].flatMap(busy), switchTo("T8")]);
    const ninth = reduceChat(eight.state, switchTo("T9"));
    expect(ninth.state.slots.size).toBe(8);
    expect(ninth.effects).toEqual([
      { kind: "threadTracked", threadId: "T9" },
      { kind: "threadUntracked", threadId: "T8" },
    ]);
    const allBusy = run([1, 2, 3, 4, 5, 6, 7, 8, 9].flatMap(busy));
    expect(allBusy.state.slots.size).toBe(9);
  });

  it("a new chat from a conversation reuses an empty slot, and the empty slot is a fresh one", () => {
    const { state } = run([switchTo("T"), { kind: "setResumed", key: "s2", messages: [{ role: "user", text: "a" }] }]);
    const fresh = run([{ kind: "newChat" }], state).state;
    expect(fresh.currentKey).toBe("s3");
    expect(currentSlot(fresh)).toMatchObject({ threadId: null, messages: [], busy: false, loaded: false });
    expect(run([{ kind: "newChat" }], fresh).state.currentKey).toBe("s3");
  });

  it("resumed messages get ids from the store's own prefix", () => {
    const { state } = run(
      [switchTo("T"), { kind: "setResumed", key: "s2", messages: [{ role: "user", text: "a" }] }],
      initialChatState("m7."),
    );
    expect(currentSlot(state).messages.map((m) => m.id)).toEqual(["m7.1"]);
  });
});
