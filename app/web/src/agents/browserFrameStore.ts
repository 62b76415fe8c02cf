// The latest picture of each agent's off-screen browser, as the application
// sends it ("tavolen://browser-frame"): live only, nothing is read back.
import { onNotification } from "../bridge/requests";
import { listenShell } from "../bridge/shellEvents";
import type { AgentEvent } from "../stores/agentReducer";

export interface BrowserFrame {
  group: string;
  // A Base64 JPEG.
  data: string;
}

// The browser group an agent drives.
export function browserGroupOf(agentId: string): string {
  return agentId + "/browser";
}

export class BrowserFrameStore {
  private frames = new Map<string, BrowserFrame>();
  private groupListeners = new Set<() => void>();
  private frameListeners = new Map<string, Set<(frame: BrowserFrame) => void>>();

  latest = (group: string): BrowserFrame | undefined => this.frames.get(group);
  hasGroup = (group: string): boolean => this.frames.has(group);

  // Told when a group shows its first frame or is retired.
  subscribeGroups = (listener: () => void): (() => void) => {
    this.groupListeners.add(listener);
    return () => this.groupListeners.delete(listener);
  };

  // Told of every frame of one group.
  subscribeFrames = (group: string, listener: (frame: BrowserFrame) => void): (() => void) => {
    const listeners = this.frameListeners.get(group) ?? new Set();
    listeners.add(listener);
    this.frameListeners.set(group, listeners);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && this.frameListeners.get(group) === listeners) this.frameListeners.delete(group);
    };
  };

  // Keeps a frame event's picture; anything but a string group and data is
  // not a frame.
  push = (payload: unknown): void => {
    const p = payload as Partial<BrowserFrame> | null;
    if (!p || typeof p.group !== "string" || typeof p.data !== "string") return;
    const frame = { group: p.group, data: p.data };
    const first = !this.frames.has(frame.group);
    this.frames.set(frame.group, frame);
    if (first) this.tellGroups();
    for (const listener of [...(this.frameListeners.get(frame.group) ?? [])]) listener(frame);
  };

  retire = (group: string): void => {
    if (this.frames.delete(group)) this.tellGroups();
  };

  // A retired agent's browser is gone with it.
  agentEvent = (event: AgentEvent | undefined): void => {
    if (event?.kind === "retired" && typeof event.agentId === "string") this.retire(browserGroupOf(event.agentId));
  };

  private tellGroups(): void {
    for (const listener of [...this.groupListeners]) listener();
  }
}

export const browserFrameStore = new BrowserFrameStore();
let started = false;
export function startBrowserFrames(): void {
  if (started) return;
  started = true;
  listenShell("tavolen://browser-frame", browserFrameStore.push).catch(() => {});
  onNotification((n) => n.method === "agent/event" && browserFrameStore.agentEvent(n.params?.event));
}
