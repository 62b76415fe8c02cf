// The file index behind quick open: a breadth-first walk over "fs/tree",
// and the ranking of its files against the typed name.
import type { TreeEntry } from "../bridge/coreMethods";

// What the walk reads of a listed entry.
type ListedEntry = Pick<TreeEntry, "name" | "path" | "kind">;

export interface IndexedFile {
  path: string;
  name: string; // as shown: every fraction slash turned into "/"
  relative: string; // as shown, relative to the walk's root
  folder: string; // the shown relative path without the name
  nameKey: string; // lower-cased name and relative path, for matching
  relativeKey: string;
}

export const INDEX_LIMIT = 10000;
export const LIST_LIMIT = 100;

const display = (text: string) => text.replace(/\u2044/g, "/");

function enterable(name: string): boolean {
  return !name.startsWith(".") && name !== "node_modules" && name !== "target";
}

function recordable(name: string): boolean {
  return !name.startsWith(".") && name !== "state.json";
}

function relativeTo(root: string, path: string): string {
  if (root && path.startsWith(root)) {
    const rest = path.slice(root.length);
    return rest.startsWith("/") ? rest.slice(1) : rest;
  }
  return path;
}

export function indexedFile(root: string, entry: Pick<TreeEntry, "name" | "path">): IndexedFile {
  const relative = display(relativeTo(root, entry.path));
  const name = display(entry.name);
  const folder = relative.endsWith(name) ? relative.slice(0, relative.length - name.length).replace(/\/$/, "") : "";
  return {
    path: entry.path,
    name,
    relative,
    folder,
    nameKey: name.toLocaleLowerCase(),
    relativeKey: relative.toLocaleLowerCase(),
  };
}

export interface WalkOptions {
  list: (path: string) => Promise<readonly ListedEntry[]>;
  // Called after each folder with everything recorded so far.
  onProgress?: (files: IndexedFile[]) => void;
  cancelled?: () => boolean;
  limit?: number;
}

// Folders are listed one after another in the order met; a folder that
// cannot be listed is skipped. Stops at the limit or when cancelled.
export async function walkFiles(root: string, options: WalkOptions): Promise<IndexedFile[]> {
  const limit = options.limit ?? INDEX_LIMIT;
  const files: IndexedFile[] = [];
  const queue = [root];
  for (let next = 0; next < queue.length && files.length < limit; next++) {
    if (options.cancelled?.()) break;
    let entries: readonly ListedEntry[];
    try {
      entries = await options.list(queue[next]);
    } catch {
      continue;
    }
    if (options.cancelled?.()) break;
    for (const entry of Array.isArray(entries) ? entries : []) {
      if (!entry || typeof entry.name !== "string" || typeof entry.path !== "string") continue;
      if (entry.kind === "dir") {
        if (enterable(entry.name)) queue.push(entry.path);
      } else if (recordable(entry.name)) {
        files.push(indexedFile(root, entry));
        if (files.length >= limit) break;
      }
    }
    options.onProgress?.(files);
  }
  return files;
}

// Lower is better: the earliest occurrence wins, shorter texts break ties;
// letters found in order score from 100 up by the distances skipped.
export function quickOpenScore(query: string, text: string): number | null {
  return lowerScore(query.toLocaleLowerCase(), text.toLocaleLowerCase());
}

function lowerScore(q: string, t: string): number | null {
  const extra = 0.01 * (t.length - q.length);
  const at = t.indexOf(q);
  if (at >= 0) return at + extra;
  let from = 0;
  let skipped = 0;
  let previous = -1;
  for (const ch of q) {
    const found = t.indexOf(ch, from);
    if (found < 0) return null;
    if (previous >= 0) skipped += found - previous - 1;
    previous = found;
    from = found + ch.length;
  }
  return 100 + skipped + extra;
}

const collator = new Intl.Collator();

export function sortByPath(files: IndexedFile[]): IndexedFile[] {
  return [...files].sort((a, b) => collator.compare(a.relative, b.relative));
}

export function matchFiles(files: IndexedFile[], rawQuery: string, limit = LIST_LIMIT): IndexedFile[] {
  const query = rawQuery.trim().toLocaleLowerCase();
  if (!query) return sortByPath(files).slice(0, limit);
  const scored: { file: IndexedFile; score: number; index: number }[] = [];
  files.forEach((file, index) => {
    let score = lowerScore(query, file.nameKey);
    if (score === null) {
      const byPath = lowerScore(query, file.relativeKey);
      score = byPath === null ? null : byPath + 1000;
    }
    if (score !== null) scored.push({ file, score, index });
  });
  scored.sort((a, b) => a.score - b.score || a.index - b.index);
  return scored.slice(0, limit).map((s) => s.file);
}
