// Standing collisions by path, shared by every view of a file (the same file
// in two split panes shows one banner with one draft), so that a view opened
// later starts in the collision too.
import type { FileConflict } from "./diskMerge";

export interface ConflictEntry {
  draft: string;
  conflict: FileConflict;
}

export type ConflictEvent = { kind: "raise"; entry: ConflictEntry } | { kind: "settle"; content: string | null };
export type ConflictListener = (event: ConflictEvent) => void;

export class ConflictRegistry {
  private entries = new Map<string, ConflictEntry>();
  private listeners = new Map<string, Set<ConflictListener>>();

  get(path: string): ConflictEntry | undefined {
    return this.entries.get(path);
  }

  paths(): string[] {
    return [...this.entries.keys()];
  }

  raise(path: string, entry: ConflictEntry): void {
    this.entries.set(path, entry);
    this.tell(path, { kind: "raise", entry });
  }

  settle(path: string, content: string | null): void {
    this.entries.delete(path);
    this.tell(path, { kind: "settle", content });
  }

  // When the user closes a conflicting tab: the draft is given up quietly.
  drop(path: string): void {
    this.entries.delete(path);
  }

  subscribe(path: string, listener: ConflictListener): () => void {
    let set = this.listeners.get(path);
    if (!set) this.listeners.set(path, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0 && this.listeners.get(path) === set) this.listeners.delete(path);
    };
  }

  // Files or folders moved: every entry at an old prefix, or under it, moves
  // to the new prefix. Listeners stay with their paths; a view whose path
  // changes subscribes again under the new one.
  rekey(moves: ReadonlyMap<string, string>): void {
    if (moves.size === 0) return;
    const next = new Map<string, ConflictEntry>();
    for (const [path, entry] of this.entries) next.set(moved(path, moves), entry);
    this.entries = next;
  }

  private tell(path: string, event: ConflictEvent): void {
    for (const listener of [...(this.listeners.get(path) ?? [])]) listener(event);
  }
}

function moved(path: string, moves: ReadonlyMap<string, string>): string {
  for (const [from, to] of moves) {
    if (path === from) return to;
    if (path.startsWith(from + "/")) return to + path.slice(from.length);
  }
  return path;
}

// The page's one registry.
export const conflictRegistry = new ConflictRegistry();
