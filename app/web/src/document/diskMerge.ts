// How a text on disk meets the text in a view: whether a change on disk is
// the view's own write coming back, a reload the user loses nothing by, or a
// collision with unsaved edits that the user has to settle.

// A collision: the text now on disk, the text the user's edits started from,
// and the last text this view wrote while the collision stood.
export interface FileConflict {
  disk: string;
  base: string;
  ours: string | null;
}

export type DiskDecision =
  | { kind: "ignore" }
  | { kind: "reload"; content: string }
  | { kind: "dismiss" }
  | { kind: "conflict"; conflict: FileConflict };

export function diskChangeDecision(
  base: string | null,
  draft: string,
  disk: string,
  writeInFlight: string | null,
  conflict: FileConflict | null,
): DiskDecision {
  if (conflict) {
    if (disk === conflict.base) return { kind: "dismiss" };
    if (disk === conflict.ours || disk === writeInFlight) return { kind: "ignore" };
    return { kind: "conflict", conflict: { disk, base: conflict.base, ours: conflict.ours } };
  }
  if (disk === base || disk === writeInFlight) return { kind: "ignore" };
  if (disk === draft) return { kind: "reload", content: disk };
  if (base === null || draft === base) return { kind: "reload", content: disk };
  return { kind: "conflict", conflict: { disk, base, ours: null } };
}

export type ConflictChoice = "disk" | "mine";

export function resolveConflict(choice: ConflictChoice, conflict: FileConflict, draft: string): string {
  return choice === "disk" ? conflict.disk : draft;
}

export function sameConflict(a: FileConflict | null, b: FileConflict | null): boolean {
  if (a === null || b === null) return a === b;
  return a.disk === b.disk && a.base === b.base && a.ours === b.ours;
}
