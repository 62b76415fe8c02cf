// New files' bodies, kept by the work area until each file is named. Each
// draft editor registers its flush: naming a draft takes the body typed up to
// the keystroke, not the editor's last debounced commit.
import type { MutableRefObject } from "react";

export type DraftFlush = MutableRefObject<(() => string | undefined) | null>;

export class DraftBodies {
  private bodies = new Map<string, string>();
  private flushes = new Map<string, DraftFlush>();

  setBody(id: string, text: string): void {
    this.bodies.set(id, text);
  }

  // The slot the draft's editor fills with its flush.
  flushSlot(id: string): DraftFlush {
    let slot = this.flushes.get(id);
    if (!slot) this.flushes.set(id, (slot = { current: null }));
    return slot;
  }

  // The body as typed so far, after the editor's pending change is flushed.
  flushedBody(id: string): string | undefined {
    this.flushes.get(id)?.current?.();
    return this.bodies.get(id);
  }

  forget(id: string): void {
    this.bodies.delete(id);
    this.flushes.delete(id);
  }
}
