// The state of one text view of a file: what was last read or written (the
// base), what the editor holds (the draft), a standing collision with the
// disk, and the one write under way with the newest text queued behind it.
// Nothing is written without a base, so a failed read never overwrites the
// file, and nothing while a collision stands.
import { errorMessage } from "../bridge/requests";
import type { ConflictRegistry, ConflictEvent } from "./conflictRegistry";
import {
  diskChangeDecision,
  resolveConflict,
  sameConflict,
  type ConflictChoice,
  type DiskDecision,
  type FileConflict,
} from "./diskMerge";
import { isNotFoundError } from "./missingFile";

export const AUTOSAVE_DELAY_MS = 700;

export interface TextSessionState {
  base: string | null;
  draft: string;
  conflict: FileConflict | null;
  error: string | null;
  missing: boolean;
  // Whether the first read has answered (either way).
  settled: boolean;
}

export interface TextSessionDeps {
  path: string;
  viewId: number;
  readFile(path: string): Promise<string>;
  writeFile(path: string, content: string): Promise<unknown>;
  stat(path: string): Promise<unknown>;
  registry: ConflictRegistry;
  // Told (view id, path) when a collision arises, (view id, null) when it ends.
  onConflict?(viewId: number, path: string | null): void;
  onState(state: TextSessionState): void;
  // The editor's pending commit, so that the draft holds the latest keys.
  flushEditor?(): string | undefined;
  autosaveDelayMs?: number;
}

export class TextSession {
  private state: TextSessionState = {
    base: null,
    draft: "",
    conflict: null,
    error: null,
    missing: false,
    settled: false,
  };
  private inFlight: string | null = null;
  private queued: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private unsubscribe: () => void;
  private closed = false;
  private readonly deps: TextSessionDeps;
  // Reads of the disk sent so far, and the last collision the user settled:
  // the disk text they answered and how many reads had been sent by then.
  // The core answers in order, so a read sent before the answer's write
  // found the disk as it was before it: when it comes back with that very
  // text, it is the settled collision again, not a new change.
  private readsSent = 0;
  private answered: { disk: string; readsSent: number } | null = null;

  constructor(deps: TextSessionDeps) {
    this.deps = deps;
    this.unsubscribe = deps.registry.subscribe(deps.path, (event) => this.heard(event));
  }

  get current(): TextSessionState {
    return this.state;
  }

  get writeInFlight(): string | null {
    return this.inFlight;
  }

  async load(): Promise<void> {
    const { path, registry } = this.deps;
    const adopted = registry.get(path);
    if (adopted) {
      this.update({
        base: adopted.conflict.base,
        draft: adopted.draft,
        conflict: adopted.conflict,
        error: null,
        missing: false,
      });
      this.deps.onConflict?.(this.deps.viewId, path);
    } else this.update({ error: null, missing: false });
    let content: string;
    try {
      content = await this.deps.readFile(path);
    } catch (error) {
      await this.readFailed(error, true);
      return;
    }
    if (this.closed) return;
    const conflict = this.state.conflict;
    if (conflict) {
      this.update({ settled: true });
      this.apply(diskChangeDecision(conflict.base, this.state.draft, content, null, conflict));
    } else this.update({ base: content, draft: content, settled: true });
  }

  // "fs/changed" for this path.
  async diskChanged(): Promise<void> {
    const sent = ++this.readsSent;
    let content: string;
    try {
      content = await this.deps.readFile(this.deps.path);
    } catch (error) {
      await this.readFailed(error, false);
      return;
    }
    if (this.closed) return;
    if (this.answered && sent <= this.answered.readsSent && content === this.answered.disk) return;
    this.flush();
    this.update({ missing: false });
    const s = this.state;
    this.apply(diskChangeDecision(s.base, s.draft, content, this.inFlight, s.conflict));
  }

  edit(text: string): void {
    if (text === this.state.draft) return;
    this.update({ draft: text });
    if (this.state.conflict) this.raise(this.state.conflict);
    this.scheduleSave();
  }

  // Blur: the editor's committed text, saved at once.
  blur(text?: string): void {
    if (typeof text === "string") this.edit(text);
    this.saveNow();
  }

  resolve(choice: ConflictChoice): void {
    const conflict = this.state.conflict;
    if (!conflict) return;
    const result = resolveConflict(choice, conflict, this.state.draft);
    this.answered = { disk: conflict.disk, readsSent: this.readsSent };
    this.update({ draft: result, conflict: null });
    this.deps.registry.settle(this.deps.path, result);
    this.deps.onConflict?.(this.deps.viewId, null);
    this.write(result);
  }

  // The view goes away: the editor's last keys are saved, the collision (if
  // any) stays in the registry for a later view. When the file moved (the
  // view follows it to its new path) nothing is written under the old path,
  // which would bring the moved file back there.
  close({ save = true }: { save?: boolean } = {}): void {
    if (this.closed) return;
    this.cancelSave();
    if (save) {
      this.flush();
      this.saveNow();
    }
    this.closed = true;
    this.unsubscribe();
    if (this.state.conflict) this.deps.onConflict?.(this.deps.viewId, null);
  }

  private flush(): void {
    const text = this.deps.flushEditor?.();
    if (typeof text === "string" && text !== this.state.draft) {
      this.update({ draft: text });
      if (this.state.conflict) this.raise(this.state.conflict);
    }
  }

  private canSave(): boolean {
    const s = this.state;
    return s.base !== null && s.conflict === null && s.draft !== s.base;
  }

  private scheduleSave(): void {
    this.cancelSave();
    if (this.closed || !this.canSave()) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.saveNow();
    }, this.deps.autosaveDelayMs ?? AUTOSAVE_DELAY_MS);
  }

  private cancelSave(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private saveNow(): void {
    this.cancelSave();
    if (this.canSave()) this.write(this.state.draft);
  }

  private write(content: string): void {
    if (this.inFlight !== null) {
      this.queued = content;
      return;
    }
    this.inFlight = content;
    this.deps
      .writeFile(this.deps.path, content)
      .then(
        () => {
          if (this.state.conflict) {
            const conflict = { ...this.state.conflict, ours: content };
            this.update({ conflict, missing: false, error: null });
            this.deps.registry.raise(this.deps.path, { draft: this.state.draft, conflict });
          } else this.update({ base: content, missing: false, error: null });
        },
        (error) => this.update({ error: errorMessage(error) }),
      )
      .finally(() => {
        this.inFlight = null;
        const next = this.queued;
        this.queued = null;
        if (next !== null && this.state.conflict === null && next !== this.state.base) this.write(next);
      });
  }

  private apply(decision: DiskDecision): void {
    switch (decision.kind) {
      case "ignore":
        return;
      case "conflict": {
        const fresh = this.state.conflict === null;
        this.cancelSave();
        this.update({ conflict: decision.conflict });
        this.raise(decision.conflict);
        if (fresh) this.deps.onConflict?.(this.deps.viewId, this.deps.path);
        return;
      }
      case "dismiss":
        this.clearConflict();
        this.scheduleSave();
        return;
      case "reload":
        this.cancelSave();
        this.update({ base: decision.content, draft: decision.content });
        this.clearConflict();
        return;
    }
  }

  private clearConflict(): void {
    if (!this.state.conflict) return;
    this.update({ conflict: null });
    this.deps.registry.settle(this.deps.path, null);
    this.deps.onConflict?.(this.deps.viewId, null);
  }

  private raise(conflict: FileConflict): void {
    this.deps.registry.raise(this.deps.path, { draft: this.state.draft, conflict });
  }

  private heard(event: ConflictEvent): void {
    if (this.closed) return;
    const s = this.state;
    if (event.kind === "raise") {
      const { entry } = event;
      if (sameConflict(s.conflict, entry.conflict) && s.draft === entry.draft) return;
      const fresh = s.conflict === null;
      this.cancelSave();
      this.update({ base: entry.conflict.base, draft: entry.draft, conflict: entry.conflict });
      if (fresh) this.deps.onConflict?.(this.deps.viewId, this.deps.path);
      return;
    }
    if (!s.conflict) return;
    this.answered = { disk: s.conflict.disk, readsSent: this.readsSent };
    this.update({ conflict: null });
    if (event.content !== null) this.update({ base: event.content, draft: event.content });
    this.deps.onConflict?.(this.deps.viewId, null);
  }

  private async readFailed(error: unknown, first: boolean): Promise<void> {
    let missing = false;
    let shown: string | null = errorMessage(error);
    try {
      await this.deps.stat(this.deps.path);
    } catch (statError) {
      if (isNotFoundError(statError)) {
        missing = true;
        shown = first ? null : this.state.error;
      }
    }
    if (this.closed) return;
    if (missing) this.update({ missing: true, error: shown, settled: true });
    else if (first) this.update({ error: shown, settled: true });
    else this.update({ error: shown });
  }

  private update(patch: Partial<TextSessionState>): void {
    this.state = { ...this.state, ...patch };
    if (!this.closed) this.deps.onState(this.state);
  }
}
