import { invoke, listen, type Unlisten } from "./framework";

export interface Notification {
  method: string;
  params?: any;
}

// Every core protocol method of the interface goes through here.
export function sendRequest<T = any>(method: string, params?: unknown): Promise<T> {
  return invoke<T>("client_send_request", { method, params: params === undefined ? null : params });
}

export function initialise(): Promise<unknown> {
  return invoke("app_initialize");
}

export function subscribe(): Promise<string> {
  return invoke<string>("client_subscribe_notifications");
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
