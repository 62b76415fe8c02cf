// The editor's undo and redo: snapshots of the text and the caret. A change
// starts by taking the snapshot before it (once, however many keystrokes the
// change gathers), and its commit records that snapshot as the step to undo.
import type { CaretPlace } from "./caret";

export const UNDO_LIMIT = 100;

export interface EditorSnapshot {
  text: string;
  caret: CaretPlace;
}

export class UndoHistory {
  private undoStack: EditorSnapshot[] = [];
  private redoStack: EditorSnapshot[] = [];
  private pending: EditorSnapshot | null = null;

  constructor(private readonly limit = UNDO_LIMIT) {}

  get depth(): number {
    return this.undoStack.length;
  }

  // A text from outside replaces the page: nothing before it can be undone.
  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
    this.pending = null;
  }

  // The state before a change, taken at its first keystroke only.
  begin(snapshot: () => EditorSnapshot): void {
    this.pending ??= snapshot();
  }

  // A change that turned out to change nothing.
  abandon(): void {
    this.pending = null;
  }

  // A commit: the change's snapshot (or `fallback` when none was taken), to
  // be recorded by `record` if the text changed. The pending change ends.
  takePending(fallback: EditorSnapshot): EditorSnapshot {
    const before = this.pending ?? fallback;
    this.pending = null;
    return before;
  }

  // A committed change: one more step to undo; the redo steps are gone.
  record(before: EditorSnapshot): void {
    this.undoStack.push(before);
    if (this.undoStack.length > this.limit) this.undoStack.shift();
    this.redoStack = [];
  }

  // The state to go back to, with `current` kept for redo; none when there is
  // nothing to undo.
  undo(current: () => EditorSnapshot): EditorSnapshot | undefined {
    return this.step(this.undoStack, this.redoStack, current);
  }

  redo(current: () => EditorSnapshot): EditorSnapshot | undefined {
    return this.step(this.redoStack, this.undoStack, current);
  }

  private step(from: EditorSnapshot[], to: EditorSnapshot[], current: () => EditorSnapshot) {
    const entry = from.pop();
    if (entry) to.push(current());
    return entry;
  }
}
