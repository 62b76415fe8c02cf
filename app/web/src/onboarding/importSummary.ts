// What an import answers, how two answers merge, and how a summary reads.

export interface ImportedItem {
  path: string;
  sourcePath: string;
}

export interface SkippedItem {
  path: string;
  reason: string;
}

export interface LinkedRepo {
  path: string;
  sourcePath: string;
  kind: "git";
  slug: string;
  name: string;
}

// An import command's answer, to which the interface may add the Git
// repositories it linked. After a merge any list may be absent.
export interface ImportSummary {
  imported: string[];
  importedItems?: ImportedItem[];
  referencedItems?: LinkedRepo[];
  skipped: number;
  skippedItems?: SkippedItem[];
}

// The imported items, built from "imported" when the list is absent.
export function importedItemsOf(summary: ImportSummary): ImportedItem[] {
  return summary.importedItems ?? (summary.imported ?? []).map((path) => ({ path, sourcePath: path }));
}

function appendNew<T>(first: readonly T[], second: readonly T[], key: (item: T) => string): T[] {
  const seen = new Set(first.map(key));
  const out = [...first];
  for (const item of second) {
    const k = key(item);
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(item);
  }
  return out;
}

export function mergeImportSummaries(
  a: ImportSummary | null | undefined,
  b: ImportSummary | null | undefined,
): ImportSummary | null {
  if (!a) return b ?? null;
  if (!b) return a;
  const skippedItems = appendNew(
    a.skippedItems ?? [],
    b.skippedItems ?? [],
    // A pair key that no path or reason text can fake.
    (s) => JSON.stringify([s.path, s.reason]),
  );
  const anySkippedList = a.skippedItems !== undefined || b.skippedItems !== undefined;
  return {
    imported: appendNew(a.imported ?? [], b.imported ?? [], (p) => p),
    importedItems: appendNew(importedItemsOf(a), importedItemsOf(b), (i) => i.path),
    referencedItems: appendNew(a.referencedItems ?? [], b.referencedItems ?? [], (r) => r.path),
    skipped: anySkippedList ? skippedItems.length : (a.skipped ?? 0) + (b.skipped ?? 0),
    skippedItems,
  };
}

export function importedSomething(summary: ImportSummary): boolean {
  return (summary.imported ?? []).length > 0 || (summary.referencedItems ?? []).length > 0;
}

const counted = (count: number, one: string, many: string) => count + " " + (count === 1 ? one : many);

export function importSummaryText(summary: ImportSummary): string {
  const files = (summary.imported ?? []).length;
  const repos = (summary.referencedItems ?? []).length;
  const parts: string[] = [];
  if (files > 0) parts.push("Imported " + counted(files, "file", "files"));
  if (repos > 0) parts.push("Linked " + counted(repos, "Git repo", "Git repos"));
  return parts.length ? parts.join(". ") + "." : "No files imported.";
}

export interface ResultAlert {
  severity: "success" | "info";
  text: string;
}

export function resultAlert(summary: ImportSummary): ResultAlert {
  const skipped = summary.skipped ?? 0;
  return {
    severity: importedSomething(summary) ? "success" : "info",
    text: importSummaryText(summary) + (skipped > 0 ? " Skipped " + skipped + "." : ""),
  };
}

// The summary without one imported path (after the user removed that file).
export function withoutImported(summary: ImportSummary, path: string): ImportSummary {
  return {
    ...summary,
    imported: (summary.imported ?? []).filter((p) => p !== path),
    importedItems: importedItemsOf(summary).filter((i) => i.path !== path),
  };
}

const segments = (path: string) => path.split("/").filter((s) => s.length > 0);

// A path as the lists show it: whole up to three segments, else its last three.
export function shortPath(path: string): string {
  const parts = segments(path);
  return parts.length <= 3 ? path : "…/" + parts.slice(-3).join("/");
}

export function lastPathSegment(path: string): string {
  const parts = segments(path);
  return parts.length ? parts[parts.length - 1] : path;
}

export interface ReviewEntry {
  path: string;
  name: string;
  isCsv: boolean;
  csvText: string | null;
}

export function reviewEntry(path: string): ReviewEntry {
  const parts = path.split(/[/\\]/).filter((s) => s.length > 0);
  return {
    path,
    name: parts.length ? parts[parts.length - 1] : path,
    isCsv: path.toLowerCase().endsWith(".csv"),
    csvText: null,
  };
}
