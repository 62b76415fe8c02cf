// The browser pane's tab records as the shell last sent them, shared by the
// panel and the work area's browser chips: one reader of the shell's
// "tavolen://browser" events and of its browser_tabs answers. The store
// listens while anyone is subscribed; each new subscriber asks the shell
// for the records afresh, as it would on its own, and that answer is its
// alone (the panel reports each record it is handed to the core, and a
// chip strip mounting must not make it report again). With nobody
// subscribed the store forgets the records.
import { callShell, warnShellFailure } from "../bridge/shellCommands";
import { onShellEvent } from "../bridge/shellEvents";
import { readBrowserTabs, type BrowserTabs } from "./browserRules";

export type BrowserTabsListener = (records: BrowserTabs) => void;

export class BrowserTabStore {
  private records: BrowserTabs | null = null;
  private readonly listeners = new Set<BrowserTabsListener>();
  private stopListening: (() => void) | null = null;

  // The latest records; null before the first arrives.
  current = (): BrowserTabs | null => this.records;

  // Tells the listener of every record read from now on.
  subscribe = (listener: BrowserTabsListener): (() => void) => {
    this.listeners.add(listener);
    callShell("browser_tabs").then((answer) => this.apply(answer, listener), warnShellFailure("browser_tabs"));
    this.stopListening ??= onShellEvent("tavolen://browser", (payload) => {
      if (payload?.kind === "tabs") this.apply(payload);
    });
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size > 0) return;
      this.stopListening?.();
      this.stopListening = null;
      this.records = null;
    };
  };

  // Each record is handed on as it is read, one at a time: a listener may
  // render it before the next (see usePanelTabs). An answer goes only to
  // the subscriber that asked, and only while it is subscribed.
  private apply = (value: unknown, asker?: BrowserTabsListener): void => {
    if (asker ? !this.listeners.has(asker) : this.listeners.size === 0) return;
    const read = readBrowserTabs(value);
    if (!read) return;
    this.records = read;
    for (const listener of asker ? [asker] : [...this.listeners]) listener(read);
  };
}

export const browserTabStore = new BrowserTabStore();
