// The events the desktop shell sends the page, with their payloads as the
// shell writes them (app/host/shell_events.h names the same events; a test
// keeps the two in step). Every listener to the shell goes through
// listenShell or onShellEvent, which accept only these events. Listeners
// still check what they read: the payloads come from another process.
import { listen, type Unlisten } from "./framework";

// A tab of the browser pane as the shell records it.
export interface ShellBrowserTab {
  id: number;
  url: string;
  title: string;
  // The tab group's name ("<actor>/<name>").
  group: string;
  // While its page loads.
  loading?: true;
  // The failure of its last load ("code=net::ERR_…").
  error?: string;
}

// Local files dragged onto the window, as absolute paths. The shell sends
// this event beside the page's own HTML drag-and-drop events, which it
// leaves in place.
export interface FileDrop {
  type: "enter" | "over" | "leave" | "drop";
  paths: string[];
  // Where a drop happened, in the page's coordinates (a "drop" only).
  x?: number;
  y?: number;
}

// One finished item of a provider's import.
export interface ImportProgress {
  id: string;
  sourcePath: string;
  path: string | null;
  status: "imported" | "skipped";
  reason: string | null;
}

export interface ShellEvents {
  // The browser pane's tab records after each change.
  "tavolen://browser": {
    payload: {
      kind: "tabs";
      active: number;
      visibleGroup: string;
      activeByGroup: Record<string, number>;
      tabs: ShellBrowserTab[];
    };
  };
  // A screencast frame of a browser shown as pictures: a Base64 JPEG.
  "tavolen://browser-frame": { payload: { group: string; data: string; width: number; height: number } };
  // One read of a terminal's output, its bytes as numbers 0 to 255.
  "tavolen://terminal": { payload: { id: number; data: number[] } };
  "tavolen://file-drop": { payload: FileDrop };
  // A notification of the core; the page listens under the name that
  // client_subscribe_notifications answers (requests.ts).
  "tavolen://notification": { payload: { method: string; params?: unknown } };
  onboarding_google_import_progress: { payload: ImportProgress };
  onboarding_notion_import_progress: { payload: ImportProgress };
}

export type ShellEvent = keyof ShellEvents;
export type ShellPayloadOf<E extends ShellEvent> = ShellEvents[E]["payload"];

// What a listener is handed: what the shell sent, unchecked.
type Received<E extends ShellEvent> = Partial<ShellPayloadOf<E>> | null;

// Listens to one of the shell's events; resolves to the function that stops.
export function listenShell<E extends ShellEvent>(
  event: E,
  handler: (payload: Received<E>) => void,
): Promise<Unlisten> {
  return listen(event, (payload) => handler(payload as Received<E>));
}

// Listens until the returned function is called (also when that is before
// the listener was set up).
export function onShellEvent<E extends ShellEvent>(event: E, handler: (payload: Received<E>) => void): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  listenShell(event, handler).then(
    (stop) => (stopped ? stop() : (unlisten = stop)),
    () => {},
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

function readFileDrop(payload: unknown): FileDrop | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as { type?: unknown; paths?: unknown };
  if (p.type !== "enter" && p.type !== "over" && p.type !== "leave" && p.type !== "drop") return null;
  const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === "string") : [];
  const at = payload as { x?: unknown; y?: unknown };
  if (typeof at.x === "number" && typeof at.y === "number" && Number.isFinite(at.x) && Number.isFinite(at.y))
    return { type: p.type, paths, x: at.x, y: at.y };
  return { type: p.type, paths };
}

// Files dropped on the window, until the returned function is called (also
// before the listener was set up).
export function onFileDrop(handler: (drop: FileDrop) => void): () => void {
  // Without the application's bridge (a page under test) no drop arrives.
  if (typeof window === "undefined" || !window.__TAVOLEN__) return () => {};
  let stopped = false;
  const stop = onShellEvent("tavolen://file-drop", (payload) => {
    const drop = readFileDrop(payload);
    if (drop && !stopped) handler(drop);
  });
  return () => {
    stopped = true;
    stop();
  };
}
