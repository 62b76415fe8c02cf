import { describe, expect, it } from "vitest";
import { TurnRouter } from "./turnRouter";
import { TextChunks } from "../markdown/textChunks";
import { activityLabel, appendDelta, approveParams, joinDelta } from "./turnEvents";
import type { TurnEvent } from "./turnEvent";
import type { AgentRecord } from "../stores/agents";

const delta = (n: number): TurnEvent => ({ kind: "outputTextDelta", itemId: "i", delta: String(n) });
const deltaOf = (e: TurnEvent): string => (e.kind === "outputTextDelta" ? e.delta : "");

function helper(agentId: string, parent: string): AgentRecord {
  return {
    agentId,
    parent,
    visibility: "visible",
    status: "running",
    label: "[scout] Look",
    threadId: "ht",
    createdAt: 0,
    ownedResourceCount: 0,
  };
}

describe("turn router", () => {
  it("replays events that arrived before the turn was watched, in order", () => {
    const router = new TurnRouter(() => []);
    router.route({ turnId: "t1", threadId: "T", event: delta(1) });
    router.route({ turnId: "t1", threadId: "T", event: delta(2) });
    const got: TurnEvent[] = [];
    router.watchTurn("t1", (e) => got.push(e));
    router.route({ turnId: "t1", threadId: "T", event: delta(3) });
    expect(got.map(deltaOf)).toEqual(["1", "2", "3"]);
    expect(router.bufferedCount("t1")).toBe(0);
  });

  it("starts its listener once, whichever of listen, watchTurn or a handler comes first", () => {
    const firsts: ((r: TurnRouter) => void)[] = [
      (r) => r.listen(),
      (r) => r.watchTurn("t", () => {}),
      (r) => r.registerHelperHandler("T", () => {}),
      (r) => r.registerServerTurnHandler("T", () => {}),
    ];
    for (const first of firsts) {
      let started = 0;
      const router = new TurnRouter(
        () => [],
        () => started++,
      );
      expect(started).toBe(0);
      first(router);
      router.listen();
      router.watchTurn("t2", () => {});
      router.registerHelperHandler("T2", () => {});
      expect(started).toBe(1);
    }
  });

  it("keeps at most 256 buffered events per turn, dropping the oldest", () => {
    const router = new TurnRouter(() => []);
    for (let i = 1; i <= 257; i++) router.route({ turnId: "t", threadId: "T", event: delta(i) });
    const got: string[] = [];
    router.watchTurn("t", (e) => got.push(deltaOf(e)));
    expect(got.length).toBe(256);
    expect(got[0]).toBe("2");
    expect(got[255]).toBe("257");
  });

  it("stops replaying when the handler is replaced meanwhile", () => {
    const router = new TurnRouter(() => []);
    router.route({ turnId: "t", threadId: "T", event: delta(1) });
    router.route({ turnId: "t", threadId: "T", event: delta(2) });
    const first: string[] = [];
    router.watchTurn("t", (e) => {
      first.push(deltaOf(e));
      router.watchTurn("t", () => {});
    });
    expect(first).toEqual(["1"]);
  });

  it("routes a thread's root agent by turn id, not as a helper", () => {
    const router = new TurnRouter(() => []);
    const got: TurnEvent[] = [];
    router.watchTurn("t", (e) => got.push(e));
    router.route({ turnId: "t", threadId: "T", agentId: "agent:root:T", event: delta(1) });
    router.route({ turnId: "t", threadId: "T", agentId: "agent:root", event: delta(2) });
    expect(got.length).toBe(2);
  });

  it("routes helper events to their chat thread, using the cached route once the agent is gone", () => {
    let agents: AgentRecord[] = [helper("h1", "agent:root:CHAT")];
    const router = new TurnRouter(() => agents);
    const got: unknown[][] = [];
    router.registerHelperHandler("CHAT", (...args) => got.push(args));
    router.route({ turnId: "ht1", threadId: "ht", agentId: "h1", event: delta(1) });
    agents = [];
    router.route({ turnId: "ht1", threadId: "ht", agentId: "h1", event: delta(2) });
    router.route({ turnId: "ht1", threadId: "ht", agentId: "never-seen", event: delta(3) });
    expect(got).toEqual([
      ["h1", "Look", undefined, "ht1", delta(1)],
      ["h1", "Look", undefined, "ht1", delta(2)],
    ]);
    expect(router.bufferedCount("ht1")).toBe(0);
  });

  it("also shows a helper's turn in a view of the helper's own thread, without its approvals", () => {
    let agents: AgentRecord[] = [helper("h1", "agent:root:CHAT")];
    const router = new TurnRouter(() => agents);
    const cards: TurnEvent[] = [];
    const own: [string, TurnEvent][] = [];
    router.registerHelperHandler("CHAT", (_a, _l, _p, _t, e) => cards.push(e));
    router.registerServerTurnHandler("ht", (turnId, e) => own.push([turnId, e]));
    const approval: TurnEvent = {
      kind: "approvalRequested",
      itemId: "a",
      toolUseId: "u",
      agentId: "h1",
      name: "shell",
      input: {},
    };
    router.route({ turnId: "ht1", threadId: "ht", agentId: "h1", event: delta(1) });
    router.route({ turnId: "ht1", threadId: "ht", agentId: "h1", event: approval });
    agents = [];
    // With no route left at all, the helper's own thread still hears it.
    router.route({ turnId: "ht2", threadId: "ht", agentId: "unknown", event: delta(2) });
    expect(cards).toEqual([delta(1), approval]);
    expect(own).toEqual([
      ["ht1", delta(1)],
      ["ht2", delta(2)],
    ]);
    // A helper running in its conversation's own thread is not shown twice.
    const twice: TurnEvent[] = [];
    router.registerServerTurnHandler("CHAT", (_t, e) => twice.push(e));
    agents = [{ ...helper("h2", "agent:root:CHAT"), threadId: "CHAT" }];
    router.route({ turnId: "c1", threadId: "CHAT", agentId: "h2", event: delta(3) });
    expect(twice).toEqual([]);
    expect(cards.length).toBe(3);
  });

  it("sends core-started turns to the thread's server handler without buffering", () => {
    const router = new TurnRouter(() => []);
    const got: string[] = [];
    router.route({ turnId: "turn_srv_1", threadId: "T", event: delta(0) });
    const handler = (turnId: string) => got.push(turnId);
    router.registerServerTurnHandler("T", handler);
    router.route({ turnId: "turn_srv_1", threadId: "T", event: delta(1) });
    router.unregisterServerTurnHandler("T", () => {});
    router.route({ turnId: "turn_srv_2", threadId: "T", event: delta(2) });
    router.unregisterServerTurnHandler("T", handler);
    router.route({ turnId: "turn_srv_3", threadId: "T", event: delta(3) });
    expect(got).toEqual(["turn_srv_1", "turn_srv_2"]);
    expect(router.bufferedCount("turn_srv_1")).toBe(0);
  });

  it("reports liveness while any turn is watched and knows the latest", () => {
    const router = new TurnRouter(() => []);
    const changes: boolean[] = [];
    router.subscribeLiveness(() => changes.push(router.anyLive()));
    router.watchTurn("a", () => {});
    router.watchTurn("b", () => {});
    expect(router.latestTurn()).toBe("b");
    router.watchTurn("a", () => {});
    expect(router.latestTurn()).toBe("a");
    router.unwatchTurn("a");
    router.unwatchTurn("b");
    expect(changes).toEqual([true, false]);
  });
});

describe("joinDelta", () => {
  it.each([
    ["Done.", "Next", true, "Done. Next"],
    ["Done.\n", "Next", true, "Done.\nNext"],
    ["Done.", " Next", true, "Done. Next"],
    ["Done.", "Next", false, "Done.Next"],
    ["", "Next", true, "Next"],
    ["Done.", "", true, "Done."],
  ])("%j + %j (new item %s)", (text, delta, newItem, expected) => {
    expect(joinDelta(text, delta, newItem)).toBe(expected);
    // The same join for a text kept in chunks, read only at its end.
    const chunked = TextChunks.of().append(text.slice(0, 2)).append(text.slice(2));
    expect(appendDelta(chunked, delta, newItem).toString()).toBe(expected);
  });
});

describe("activityLabel", () => {
  it.each([
    ["browser_navigate", "Browsing the web…"],
    ["shell_run", "Running a command…"],
    ["FS_READ", "Working with files…"],
    ["apply_patch", "Working with files…"],
    ["memory_recall", "Recalling memory…"],
    ["workflow_run", "Running a workflow…"],
    ["mutate_ui", "Updating the dashboard…"],
    ["record_widget_data", "Updating the dashboard…"],
    ["skill", "Using a skill…"],
    ["browser_shell", "Browsing the web…"],
    ["http_get", "Working…"],
  ])("%s", (name, label) => expect(activityLabel(name)).toBe(label));
});

describe("approveParams", () => {
  it("adds agent and edited input only when defined", () => {
    expect(approveParams("tu", true, undefined)).toEqual({ toolUseId: "tu", approve: true, reason: undefined });
    expect(Object.keys(approveParams("tu", false, "no"))).toEqual(["toolUseId", "approve", "reason"]);
    expect(approveParams("tu", true, undefined, "a1", { x: 1 })).toEqual({
      toolUseId: "tu",
      approve: true,
      reason: undefined,
      agentId: "a1",
      editedInput: { x: 1 },
    });
  });
});
