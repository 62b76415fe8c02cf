// The file tree's rules over paths and names: the managed ".tavolen" area,
// the names typed for new and renamed entries, which folder a change
// notification refreshes, and which drops are moves.
import type { TreeEntry } from "../bridge/coreMethods";

const FRACTION_SLASH = "⁄";

export function isManagedPath(path: string): boolean {
  return path.endsWith("/.tavolen") || path.includes("/.tavolen/");
}

export function canDelete(entry: Pick<TreeEntry, "kind" | "path">): boolean {
  return entry.kind === "file" || !isManagedPath(entry.path);
}

// Files show a typed "/" again; folder names are shown as they are.
export function displayName(entry: Pick<TreeEntry, "kind" | "name">): string {
  return entry.kind === "file" ? entry.name.split(FRACTION_SLASH).join("/") : entry.name;
}

// The name a typed text gives an entry, or null when there is none: a file
// keeps a typed "/" as the fraction slash and is Markdown unless it names
// another type.
export function entryNameFromTyped(text: string, kind: "file" | "dir"): string | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  if (kind === "dir") return trimmed;
  const name = trimmed.split("/").join(FRACTION_SLASH);
  return name.includes(".") ? name : name + ".md";
}

export function lastComponent(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? path : path.slice(i + 1);
}

export function parentOf(path: string): string {
  const i = path.lastIndexOf("/");
  return i <= 0 ? "/" : path.slice(0, i);
}

export function isSameOrInside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder.endsWith("/") ? folder : folder + "/");
}

// The new path of a renamed entry, or null when nothing is to be sent.
export function renameTarget(entry: Pick<TreeEntry, "kind" | "path">, typed: string): string | null {
  if (entry.kind === "dir" && isManagedPath(entry.path)) return null;
  const name = entryNameFromTyped(typed, entry.kind);
  if (name === null || name === lastComponent(entry.path)) return null;
  return parentOf(entry.path).replace(/\/$/, "") + "/" + name;
}

// A path under `from` carried over to `to`; other paths stay.
export function rewritePrefix(path: string, from: string, to: string): string {
  if (path === from) return to;
  return path.startsWith(from + "/") ? to + path.slice(from.length) : path;
}

// A drop of `source` onto `folder` is a move only when it changes something
// and keeps folders out of themselves and managed entries in place.
export function canDropInto(source: string, folder: string): boolean {
  return source !== folder && parentOf(source) !== folder && !isSameOrInside(folder, source) && !isManagedPath(source);
}

// The folder an "fs/changed" for `changed` reloads, or null when the tree
// has never listed it.
export function refreshTarget(root: string, changed: string, loaded: ReadonlySet<string>): string | null {
  const folder = changed === root ? root : parentOf(changed);
  return folder === root || loaded.has(folder) ? folder : null;
}

export function hiddenNames(
  folder: string,
  root: string,
  sidebarOmitted: readonly string[] = [],
  rootOmitted: readonly string[] = [],
): Set<string> {
  const names = new Set(sidebarOmitted);
  if (folder === root) for (const n of rootOmitted) names.add(n);
  if (folder.endsWith("/.tavolen")) {
    names.add("tasks");
    names.add("progress_tracker.md");
  }
  return names;
}

// Listings that differ only in times are the same to the tree's rows.
export function sameListing(a: readonly TreeEntry[] | undefined, b: readonly TreeEntry[]): boolean {
  if (!a || a.length !== b.length) return false;
  return a.every(
    (x, i) =>
      x.path === b[i].path && x.name === b[i].name && x.kind === b[i].kind && x.hasChildren === b[i].hasChildren,
  );
}
