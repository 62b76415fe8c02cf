import vm from "node:vm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FORBIDDEN, installSandbox, REPLACED_GLOBALS, type SandboxScope } from "./sandboxCore";

// A worker's global scope as far as the sandbox uses it: the global object of
// a context of its own, so a cell's bare names (fetch, caches, …) resolve on
// it as they do in a worker. Nothing in it reaches the network.
function fakeScope() {
  const posted: unknown[] = [];
  // As in a worker, the platform's functions live on the scope's prototypes.
  const workerPrototype = {
    fetch: () => "reached the network",
    caches: { open: () => "reached the cache" },
    XMLHttpRequest: function () {
      return "reached the network";
    },
  };
  const global = Object.assign(Object.create(Object.create(workerPrototype)), {
    postMessage: (message: unknown) => posted.push(message),
    setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
    clearTimeout: (id: unknown) => clearTimeout(id as ReturnType<typeof setTimeout>),
  });
  const context = vm.createContext(global);
  context.Function = vm.runInContext("Function", context);
  const scope = context as SandboxScope;
  const handle = installSandbox(scope);
  return {
    scope,
    workerPrototype,
    posted,
    handle,
    run: (code: string, props?: unknown) => handle({ type: "run", code, props }),
  };
}

const scene = (n: number) => ({ ops: [{ op: "rect", x: 0, y: 0, w: n, h: n }] });

describe("the cell sandbox", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ["an expression", "api.paint({ ops: [{ op: 'rect', x: 0, y: 0, w: 1, h: 1 }] })"],
    ["statements", "const n = 1;\napi.paint({ ops: [{ op: 'rect', x: 0, y: 0, w: n, h: n }] });"],
    ["a returned arrow function", "(api) => api.paint({ ops: [{ op: 'rect', x: 0, y: 0, w: 1, h: 1 }] })"],
    [
      "a function declaration run as statements",
      "function draw(a) { a.paint({ ops: [{ op: 'rect', x: 0, y: 0, w: 1, h: 1 }] }) }\ndraw(api)",
    ],
  ])("runs %s and posts the painted scene", (_name, code) => {
    const { posted, run } = fakeScope();
    run(code);
    expect(posted).toEqual([{ ok: true, scene: scene(1) }]);
  });

  it("runs code whose expression form throws a second time, as statements", () => {
    const { posted, run } = fakeScope();
    run("api.paint({ ops: [] }), undefinedName");
    expect(posted).toEqual([
      { ok: true, scene: { ops: [] } },
      { ok: true, scene: { ops: [] } },
      { ok: false, error: "undefinedName is not defined" },
    ]);
  });

  it("hands the cell its props, an empty object when absent", () => {
    const { posted, run } = fakeScope();
    run("api.paint({ ops: [], seen: api.props })", { title: "T" });
    run("api.paint({ ops: [], seen: api.props })");
    expect(posted).toEqual([
      { ok: true, scene: { ops: [], seen: { title: "T" } } },
      { ok: true, scene: { ops: [], seen: {} } },
    ]);
  });

  it("posts the message of an exception, else its string form", () => {
    const { posted, run } = fakeScope();
    run("throw new Error('broken')");
    run("throw 'plain text'");
    run("throw { message: '' }");
    run("syntax error here (");
    expect(posted.slice(0, 3)).toEqual([
      { ok: false, error: "broken" },
      { ok: false, error: "plain text" },
      { ok: false, error: "[object Object]" },
    ]);
    expect(posted[3]).toMatchObject({ ok: false });
  });

  it.each(REPLACED_GLOBALS.map((name) => [name]))("replaces %s by a stand-in that throws", (name) => {
    const { scope, posted, run } = fakeScope();
    expect(() => (scope[name] as () => unknown)()).toThrow(FORBIDDEN);
    run(`${name}("x")`);
    expect(posted).toEqual([{ ok: false, error: FORBIDDEN }]);
  });

  it.each([
    ["fetch('https://example.com')"],
    ["new EventSource('/events')"],
    ["caches.open('c')"],
    ["new Function('return 1')"],
    ["new Worker('w.js')"],
  ])("a cell calling %s is told it is forbidden", (code) => {
    const { posted, run } = fakeScope();
    run(code);
    expect(posted).toEqual([{ ok: false, error: FORBIDDEN }]);
  });

  it.each([
    ["a deleted global", "delete globalThis.fetch; delete fetch; fetch('https://example.com')"],
    ["a global assigned back", "globalThis.fetch = () => 1; fetch('https://example.com')"],
    ["a global defined anew", "Object.defineProperty(globalThis, 'fetch', { value: () => 1 }); fetch('x')"],
  ])("%s cannot bring the real one back", (_name, code) => {
    const { scope, posted, run } = fakeScope();
    run(code);
    expect(posted).toHaveLength(1);
    expect(posted[0]).toMatchObject({ ok: false });
    expect(() => (scope.fetch as () => unknown)()).toThrow(FORBIDDEN);
  });

  it.each(["fetch", "caches", "XMLHttpRequest"])("replaces %s on the prototype that held it, for good", (name) => {
    const { scope, workerPrototype } = fakeScope();
    const held = workerPrototype as unknown as Record<string, unknown>;
    expect(() => (held[name] as () => unknown)()).toThrow(FORBIDDEN);
    expect(Object.getOwnPropertyDescriptor(held, name)).toMatchObject({ writable: false, configurable: false });
    expect(Object.getOwnPropertyDescriptor(scope, name)).toMatchObject({ writable: false, configurable: false });
  });

  it("answers clicks with the handler registered for the id, the latest one winning", () => {
    const { posted, run, handle } = fakeScope();
    run(
      "api.on('a', () => api.paint({ ops: [], by: 'first' })); api.on('a', () => api.paint({ ops: [], by: 'second' }))",
    );
    handle({ type: "click", id: "a" });
    handle({ type: "click", id: "unknown" });
    expect(posted).toEqual([{ ok: true, scene: { ops: [], by: "second" } }]);
  });

  it("clears the handlers on a rerun", () => {
    const { posted, run, handle } = fakeScope();
    run("api.on('a', () => api.paint({ ops: [], by: 'old' }))");
    run("api.on('b', () => api.paint({ ops: [], by: 'new' }))");
    handle({ type: "click", id: "a" });
    handle({ type: "click", id: "b" });
    expect(posted).toEqual([{ ok: true, scene: { ops: [], by: "new" } }]);
  });

  it("posts a click handler's exception", () => {
    const { posted, run, handle } = fakeScope();
    run("api.on('x', () => { throw new Error('click failed') })");
    handle({ type: "click", id: "x" });
    expect(posted).toEqual([{ ok: false, error: "click failed" }]);
  });

  it("paints from animation frames, 16 ms apart, and cancels them", () => {
    const { scope, posted, run } = fakeScope();
    run(
      "let n = 0; const step = () => { api.paint({ ops: [], n: ++n }); if (n < 3) requestAnimationFrame(step) }; requestAnimationFrame(step)",
    );
    expect(posted).toEqual([]);
    vi.advanceTimersByTime(16);
    expect(posted).toHaveLength(1);
    vi.advanceTimersByTime(100);
    expect(posted.map((p) => (p as { scene: { n: number } }).scene.n)).toEqual([1, 2, 3]);
    const raf = scope.requestAnimationFrame as (cb: () => void) => number;
    const cancel = scope.cancelAnimationFrame as (id: number) => void;
    const first = raf(() => posted.push("ran"));
    expect(raf(() => {})).toBe(first + 1);
    cancel(first);
    vi.advanceTimersByTime(50);
    expect(posted).not.toContain("ran");
  });

  it("ignores messages of other types", () => {
    const { posted, handle } = fakeScope();
    handle({ type: "other" });
    handle(null);
    expect(posted).toEqual([]);
  });
});
