import { listen, type Unlisten } from "./framework";
import { callShell } from "./shellCommands";
import type { CoreMethod, CoreNotification, ParamsArgs, ResultOf } from "./coreMethods";

export type Notification = CoreNotification;

// Every core protocol method of the interface goes through here; the table
// in coreMethods.ts gives each method's params and result.
export function sendRequest<M extends CoreMethod>(method: M, ...args: ParamsArgs<M>): Promise<ResultOf<M>> {
  const params = args.length ? args[0] : undefined;
  return callShell("client_send_request", { method, params: params === undefined ? null : params }) as Promise<
    ResultOf<M>
  >;
}

// The signature of sendRequest, for code that is handed it (and for fakes).
export type SendRequest = typeof sendRequest;

export function initialise(): Promise<unknown> {
  return callShell("app_initialize");
}

export function subscribe(): Promise<string> {
  return callShell("client_subscribe_notifications");
}

// Subscribes and listens; the returned function stops listening, also when it
// is called before the listener was set up.
export function onNotification(handler: (n: Notification) => void): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  void (async () => {
    try {
      const event = await subscribe();
      if (stopped) return;
      const stop = await listen(event, (payload) => {
        const n = payload as Notification | null;
        if (n && typeof n.method === "string") handler(n);
      });
      if (stopped) stop();
      else unlisten = stop;
    } catch (error) {
      console.error("notification subscription failed:", error);
    }
  })();
  return () => {
    stopped = true;
    if (unlisten) unlisten();
  };
}

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
