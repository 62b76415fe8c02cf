// The file trees' sort order: the five keys, their stored choice and the
// comparison. Folders always come first.
import type { TreeEntry } from "../bridge/coreMethods";

export type FileTreeSort = "name-asc" | "name-desc" | "created-desc" | "created-asc" | "modified-desc";

export const FILE_TREE_SORT_KEY = "tavolen.vq.fileTreeSort";

export const FILE_TREE_SORTS: readonly { key: FileTreeSort; label: string }[] = [
  { key: "name-asc", label: "Name (A–Z)" },
  { key: "name-desc", label: "Name (Z–A)" },
  { key: "created-desc", label: "Date added (newest)" },
  { key: "created-asc", label: "Date added (oldest)" },
  { key: "modified-desc", label: "Last modified (newest)" },
];

export function parseTreeSort(value: unknown): FileTreeSort {
  return FILE_TREE_SORTS.find((o) => o.key === value)?.key ?? "name-asc";
}

export function readTreeSort(): FileTreeSort {
  try {
    return parseTreeSort(window.localStorage.getItem(FILE_TREE_SORT_KEY));
  } catch {
    return "name-asc";
  }
}

export function writeTreeSort(sort: FileTreeSort): void {
  try {
    window.localStorage.setItem(FILE_TREE_SORT_KEY, sort);
  } catch {
    // the choice holds for this page only
  }
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
export const compareNames = (a: string, b: string): number => collator.compare(a, b);

function timeOf(entry: TreeEntry, field: "created" | "modified"): number | null {
  const value = entry[field];
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function compareEntries(a: TreeEntry, b: TreeEntry, sort: FileTreeSort): number {
  if (a.kind !== b.kind) return a.kind === "dir" ? -1 : 1;
  if (sort === "name-asc") return compareNames(a.name, b.name);
  if (sort === "name-desc") return compareNames(b.name, a.name);
  const field = sort === "modified-desc" ? "modified" : "created";
  const ta = timeOf(a, field);
  const tb = timeOf(b, field);
  if (ta !== null && tb === null) return -1;
  if (ta === null && tb !== null) return 1;
  if (ta === null || tb === null || ta === tb) return compareNames(a.name, b.name);
  return sort === "created-asc" ? ta - tb : tb - ta;
}

export function sortEntries(entries: readonly TreeEntry[], sort: FileTreeSort): TreeEntry[] {
  return [...entries].sort((a, b) => compareEntries(a, b, sort));
}
