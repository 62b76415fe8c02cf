import { describe, expect, it } from "vitest";
import { BrowserFrameStore, browserGroupOf } from "./browserFrameStore";

describe("browser frame store", () => {
  it("keeps each group's latest frame and tells the group's listeners of every frame", () => {
    const store = new BrowserFrameStore();
    const groupChanges: boolean[] = [];
    store.subscribeGroups(() => groupChanges.push(store.hasGroup("agent:a/browser")));
    const seen: string[] = [];
    const stop = store.subscribeFrames("agent:a/browser", (f) => seen.push(f.data));
    const other: string[] = [];
    store.subscribeFrames("agent:b/browser", (f) => other.push(f.data));
    store.push({ group: "agent:a/browser", data: "A1", width: 10, height: 10 });
    store.push({ group: "agent:a/browser", data: "A2" });
    stop();
    store.push({ group: "agent:a/browser", data: "A3" });
    expect(seen).toEqual(["A1", "A2"]);
    expect(other).toEqual([]);
    expect(store.latest("agent:a/browser")).toEqual({ group: "agent:a/browser", data: "A3" });
    // Only the first frame of a group changes the set of groups.
    expect(groupChanges).toEqual([true]);
  });

  it.each([
    ["no payload", null],
    ["a number group", { group: 3, data: "x" }],
    ["no data", { group: "agent:a/browser" }],
    ["object data", { group: "agent:a/browser", data: { jpeg: "x" } }],
    ["a string payload", "agent:a/browser"],
  ])("ignores a frame event with %s", (_case, payload) => {
    const store = new BrowserFrameStore();
    let told = 0;
    store.subscribeGroups(() => (told += 1));
    store.push(payload);
    expect(store.hasGroup("agent:a/browser")).toBe(false);
    expect(told).toBe(0);
  });

  it("drops a retired agent's group and tells only when something went", () => {
    const store = new BrowserFrameStore();
    store.push({ group: browserGroupOf("agent:a"), data: "A" });
    store.push({ group: browserGroupOf("agent:b"), data: "B" });
    let told = 0;
    store.subscribeGroups(() => (told += 1));
    store.agentEvent({ kind: "retired", agentId: "agent:a" });
    store.agentEvent({ kind: "retired", agentId: "agent:a" });
    store.agentEvent({ kind: "retired", agentId: "agent:never" });
    expect(store.hasGroup("agent:a/browser")).toBe(false);
    expect(store.latest("agent:a/browser")).toBeUndefined();
    expect(store.hasGroup("agent:b/browser")).toBe(true);
    expect(told).toBe(1);
    // A later frame brings the group back as new.
    store.push({ group: "agent:a/browser", data: "A again" });
    expect(told).toBe(2);
  });
});
