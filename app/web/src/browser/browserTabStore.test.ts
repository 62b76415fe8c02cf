import { afterEach, describe, expect, it } from "vitest";
import type { BrowserTabs } from "./browserRules";
import { BrowserTabStore } from "./browserTabStore";

// A shell bridge that answers browser_tabs and lets the test send events.
function fakeShell(answer: unknown) {
  const handlers = new Map<string, Set<(message: { event: string; payload: unknown }) => void>>();
  const shell = {
    asked: 0,
    listening: () => handlers.get("tavolen://browser")?.size ?? 0,
    send: (payload: unknown) => {
      for (const handler of handlers.get("tavolen://browser") ?? []) handler({ event: "tavolen://browser", payload });
    },
  };
  (globalThis as { window?: unknown }).window = {
    __TAVOLEN__: {
      invoke: (cmd: string) => {
        if (cmd === "browser_tabs") shell.asked += 1;
        return Promise.resolve(answer);
      },
      listen: (event: string, handler: (message: { event: string; payload: unknown }) => void) => {
        const set = handlers.get(event) ?? new Set();
        set.add(handler);
        handlers.set(event, set);
        return Promise.resolve(() => set.delete(handler));
      },
    },
  };
  return shell;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const tabs = (active: number) => ({ kind: "tabs", active, tabs: [{ id: active, url: "u", title: "t", group: "g/b" }] });

describe("BrowserTabStore", () => {
  afterEach(() => delete (globalThis as { window?: unknown }).window);

  it("hands each subscriber its own answer and every event's record", async () => {
    const shell = fakeShell(tabs(1));
    const store = new BrowserTabStore();
    const seen: [string, number][] = [];
    const stopPanel = store.subscribe((r: BrowserTabs) => seen.push(["panel", r.active]));
    const stopChips = store.subscribe((r: BrowserTabs) => seen.push(["chips", r.active]));
    await settle();
    // Each subscriber asks afresh and alone gets the answer; one listener
    // serves both.
    expect(shell.asked).toBe(2);
    expect(seen).toEqual([
      ["panel", 1],
      ["chips", 1],
    ]);
    expect(shell.listening()).toBe(1);
    shell.send(tabs(2));
    // Events of another kind, or records that cannot be read, are not records.
    shell.send({ kind: "other", active: 3, tabs: [] });
    shell.send({ kind: "tabs" });
    expect(seen.slice(-2)).toEqual([
      ["panel", 2],
      ["chips", 2],
    ]);
    expect(store.current()?.tabs).toEqual([{ id: 2, url: "u", title: "t", group: "g/b" }]);
    stopPanel();
    shell.send(tabs(4));
    expect(seen.at(-1)).toEqual(["chips", 4]);
    expect(seen.filter(([who]) => who === "panel")).toHaveLength(2);
    stopChips();
    // Nobody left: the store stops listening and forgets the records.
    expect(shell.listening()).toBe(0);
    expect(store.current()).toBeNull();
  });

  it("drops an answer that arrives after the last subscriber left", async () => {
    fakeShell(tabs(5));
    const store = new BrowserTabStore();
    const seen: number[] = [];
    const stop = store.subscribe((r: BrowserTabs) => seen.push(r.active));
    stop();
    await settle();
    expect(seen).toEqual([]);
    expect(store.current()).toBeNull();
  });
});
