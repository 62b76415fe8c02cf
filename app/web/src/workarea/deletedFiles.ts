// Closing the tabs of files that went away: "fs/changed" marks open files at
// or under the changed path; 200 ms after the last such notice each is
// checked with "fs/stat", up to three times 200 ms apart, and closed when the
// last attempt says it is not found.
import { errorMessage } from "../bridge/requests";
import { isSameOrInside } from "../files/treeRules";

export interface DeletedFileDeps {
  openEditors: () => readonly string[];
  inConflict: (path: string) => boolean;
  stat: (path: string) => Promise<unknown>;
  close: (path: string) => void;
  delayMs?: number;
  attempts?: number;
}

export function isNotFound(error: unknown): boolean {
  const text = errorMessage(error);
  return /no such file|not found/i.test(text) && !/method not found/i.test(text);
}

export class DeletedFileWatch {
  private pending = new Set<string>();
  private checking = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;
  constructor(private readonly deps: DeletedFileDeps) {}

  changed(path: string): void {
    for (const p of this.deps.openEditors()) if (isSameOrInside(p, path)) this.pending.add(p);
    if (this.pending.size === 0) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fire(), this.deps.delayMs ?? 200);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearTimeout(this.timer);
  }

  private fire(): void {
    this.timer = null;
    const paths = [...this.pending];
    this.pending.clear();
    for (const path of paths) {
      if (!this.deps.openEditors().includes(path) || this.checking.has(path) || this.deps.inConflict(path)) continue;
      this.checking.add(path);
      void this.check(path).finally(() => this.checking.delete(path));
    }
  }

  private async check(path: string): Promise<void> {
    const attempts = this.deps.attempts ?? 3;
    for (let i = 1; i <= attempts; i++) {
      if (this.stopped) return;
      try {
        await this.deps.stat(path);
        return;
      } catch (error) {
        if (i === attempts) {
          if (!this.stopped && isNotFound(error) && !this.deps.inConflict(path)) this.deps.close(path);
          return;
        }
      }
      await new Promise((r) => setTimeout(r, this.deps.delayMs ?? 200));
    }
  }
}
