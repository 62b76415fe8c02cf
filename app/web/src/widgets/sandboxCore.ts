// The code-mode cell sandbox's behaviour, apart from the worker it runs in:
// installed on a worker's global scope, it takes away the ways out of the
// worker and runs cells on the messages it receives.

export const FORBIDDEN = "forbidden in the code-mode sandbox";

// Every way a worker can send a request or start other code.
export const REPLACED_GLOBALS = [
  "fetch",
  "XMLHttpRequest",
  "WebSocket",
  "EventSource",
  "caches",
  "importScripts",
  "Worker",
  "eval",
  "Function",
] as const;

const FRAME_DELAY_MS = 16;

// What the sandbox needs of its scope; a worker's global scope has it all.
export interface SandboxScope {
  postMessage(message: unknown): void;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  [name: string]: unknown;
}

type Handler = (...args: unknown[]) => unknown;
type CellFunction = (api: unknown) => unknown;
type FunctionConstructor = new (...args: string[]) => CellFunction;

// A stand-in that throws on every use: called, constructed or looked into
// (`caches.open(...)` fails the same way as `fetch(...)`).
function forbidden(): unknown {
  // A plain function, not an arrow: only a constructor can stand behind `new`.
  const thrower = function () {
    throw new Error(FORBIDDEN);
  };
  return new Proxy(thrower, { apply: thrower, construct: thrower, get: thrower });
}

// Every object a global name resolves through: the scope and its prototypes
// (in a worker the platform's functions live on WorkerGlobalScope.prototype
// and its kin, so shadowing only the scope's own property would let
// `delete self.fetch` bring the real one back).
function scopeChain(scope: SandboxScope): object[] {
  const chain: object[] = [];
  for (let holder: object | null = scope; holder !== null; holder = Object.getPrototypeOf(holder)) {
    chain.push(holder);
  }
  return chain;
}

// Puts the stand-in in place of `name` on the scope and on every prototype
// that holds its own `name`, neither writable nor configurable: a cell can
// neither delete nor redefine it, nor reach past it.
function replaceGlobal(chain: object[], name: string, standIn: unknown): void {
  const [scope, ...prototypes] = chain;
  for (const holder of prototypes) {
    if (Object.prototype.hasOwnProperty.call(holder, name)) freezeAs(holder, name, standIn);
  }
  freezeAs(scope, name, standIn);
}

function freezeAs(holder: object, name: string, standIn: unknown): void {
  try {
    Object.defineProperty(holder, name, { value: standIn, writable: false, configurable: false });
  } catch {
    // A global that cannot be replaced is left as it is.
  }
}

function replaceGlobals(scope: SandboxScope): void {
  const chain = scopeChain(scope);
  for (const name of REPLACED_GLOBALS) replaceGlobal(chain, name, forbidden());
}

function installFrameShim(scope: SandboxScope): void {
  let nextId = 0;
  const timers = new Map<number, unknown>();
  scope.requestAnimationFrame = (callback: (time: number) => void) => {
    const id = ++nextId;
    timers.set(
      id,
      scope.setTimeout(() => {
        timers.delete(id);
        callback(Date.now());
      }, FRAME_DELAY_MS),
    );
    return id;
  };
  scope.cancelAnimationFrame = (id: number) => {
    if (!timers.has(id)) return;
    scope.clearTimeout(timers.get(id));
    timers.delete(id);
  };
}

function errorText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (error !== null && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    const message = (error as { message: string }).message;
    if (message) return message;
  }
  return String(error);
}

// Installs the sandbox and returns the handler of the page's messages.
export function installSandbox(scope: SandboxScope): (data: unknown) => void {
  const FunctionCtor = scope.Function as FunctionConstructor;
  replaceGlobals(scope);
  installFrameShim(scope);
  const handlers = new Map<string, Handler>();

  const makeApi = (props: unknown) => ({
    props,
    paint(scene: unknown) {
      scope.postMessage({ ok: true, scene });
    },
    on(id: string, handler: Handler) {
      handlers.set(id, handler);
    },
  });

  const run = (code: string, props: unknown) => {
    handlers.clear();
    const api = makeApi(props ?? {});
    let value: unknown;
    try {
      const asExpression = new FunctionCtor("api", '"use strict";\nreturn (\n' + code + "\n);");
      value = asExpression(api);
    } catch {
      const asStatements = new FunctionCtor("api", '"use strict";\n' + code);
      asStatements(api);
      return;
    }
    if (typeof value === "function") value(api);
  };

  return (data: unknown) => {
    try {
      const message = (data ?? {}) as { type?: unknown; code?: unknown; props?: unknown; id?: unknown };
      if (message.type === "run") run(typeof message.code === "string" ? message.code : "", message.props);
      else if (message.type === "click") handlers.get(String(message.id))?.();
    } catch (error) {
      scope.postMessage({ ok: false, error: errorText(error) });
    }
  };
}
