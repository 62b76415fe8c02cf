import { afterEach, describe, expect, it } from "vitest";
import { sendRequest } from "./requests";

// Never run: the type check of the build reads these calls, so a method the
// core does not have or params of the wrong shape fail the build.
export function callsTheTableRejects(): void {
  // @ts-expect-error -- not a method of the core
  void sendRequest("turn/sent", { text: "hi" });
  // @ts-expect-error -- params of the wrong shape ("turnId")
  void sendRequest("turn/cancel", { turn_id: "t1" });
  // @ts-expect-error -- params are required
  void sendRequest("turn/send");
  // @ts-expect-error -- a method without params takes none
  void sendRequest("spaces/list", {});
  // @ts-expect-error -- "thread/messages" names its thread "thread_id"
  void sendRequest("thread/messages", { threadId: "T1" });
}

export async function resultsAreTyped(): Promise<string> {
  const sent = await sendRequest("turn/send", { text: "hi", fresh: false });
  const page = await sendRequest("stream/entries", { beforeSeq: 10, limit: 50 });
  return sent.turnId + sent.routing.kind + page.entries.map((e) => e.seq).join();
}

describe("sendRequest", () => {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  const scope = globalThis as { window?: unknown };
  afterEach(() => {
    delete scope.window;
    calls.length = 0;
  });
  function fakeShell(answer: unknown): void {
    scope.window = {
      __TAVOLEN__: {
        invoke: (cmd: string, args?: Record<string, unknown>) => {
          calls.push({ cmd, args });
          return Promise.resolve(answer);
        },
      },
    };
  }

  it("hands the method and its params to the shell, null for none, and returns the answer", async () => {
    fakeShell({ threadId: "T1" });
    expect(await sendRequest("thread/start", {})).toEqual({ threadId: "T1" });
    await sendRequest("slash/commands");
    expect(calls).toEqual([
      { cmd: "client_send_request", args: { method: "thread/start", params: {} } },
      { cmd: "client_send_request", args: { method: "slash/commands", params: null } },
    ]);
  });
});
