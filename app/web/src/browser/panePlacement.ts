// Keeps the shell's native browser view on the panel's viewport: shows it
// 120 ms after the viewport settles visible, hides it when the viewport has
// been hidden for 60 ms, holds still during a window resize and sends the
// rectangle once 300 ms after the last resize event. A message goes out only
// when its key differs from the last one sent.
import { rectKey, type Rect } from "./browserRules";

export const HIDE_DELAY_MS = 60;
export const SHOW_DELAY_MS = 120;
export const RESIZE_SETTLE_MS = 300;

export interface SyncMessage {
  x: number;
  y: number;
  width: number;
  height: number;
  visible: boolean;
}

export interface PlacementDeps {
  visible(): boolean;
  measure(): Rect | null;
  send(message: SyncMessage): void;
}

export class PanePlacement {
  private lastKey: string | null = null;
  private hideTimer: ReturnType<typeof setTimeout> | null = null;
  private showTimer: ReturnType<typeof setTimeout> | null = null;
  private resizeTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly deps: PlacementDeps;

  constructor(deps: PlacementDeps) {
    this.deps = deps;
  }

  // The periodic check: like any other, except that it does not put off a
  // show already waiting (a change restarts the wait, the clock does not).
  tick(): void {
    if (this.showTimer !== null && this.deps.visible()) return;
    this.check();
  }

  check(): void {
    if (!this.deps.visible()) {
      this.clear("show");
      if (this.hideTimer === null)
        this.hideTimer = setTimeout(() => {
          this.hideTimer = null;
          if (!this.deps.visible()) this.hide();
        }, HIDE_DELAY_MS);
      return;
    }
    this.clear("hide");
    if (this.resizeTimer !== null) return;
    this.clear("show");
    this.showTimer = setTimeout(() => {
      this.showTimer = null;
      this.showNow();
    }, SHOW_DELAY_MS);
  }

  windowResized(): void {
    this.clear("show");
    this.clear("resize");
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      this.lastKey = null;
      this.check();
    }, RESIZE_SETTLE_MS);
  }

  // While the column splitter is dragged: measured and shown at once.
  reframe(): void {
    if (!this.deps.visible()) return this.check();
    this.clear("show");
    this.showNow();
  }

  resume(): void {
    this.lastKey = null;
    this.check();
  }

  dispose(): void {
    this.clear("show");
    this.clear("hide");
    this.clear("resize");
    this.lastKey = rectKey(null);
    this.deps.send({ x: 0, y: 0, width: 0, height: 0, visible: false });
  }

  private showNow(): void {
    if (!this.deps.visible()) return;
    const rect = this.deps.measure();
    if (!rect || rect.width <= 0 || rect.height <= 0) return;
    this.sendKeyed(rectKey(rect), {
      x: rect.left,
      y: rect.top,
      width: rect.width,
      height: rect.height,
      visible: true,
    });
  }

  private hide(): void {
    this.sendKeyed(rectKey(null), { x: 0, y: 0, width: 0, height: 0, visible: false });
  }

  private sendKeyed(key: string, message: SyncMessage): void {
    if (key === this.lastKey) return;
    this.lastKey = key;
    this.deps.send(message);
  }

  private clear(which: "show" | "hide" | "resize"): void {
    const timer = which === "show" ? this.showTimer : which === "hide" ? this.hideTimer : this.resizeTimer;
    if (timer !== null) clearTimeout(timer);
    if (which === "show") this.showTimer = null;
    else if (which === "hide") this.hideTimer = null;
    else this.resizeTimer = null;
  }
}
