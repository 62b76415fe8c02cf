// What the sidebar's status line says after project and Library actions.
import type { PromoteResult } from "../bridge/coreMethods";

const items = (n: number) => (n === 1 ? "item" : "items");

export function promoteSummary(result: PromoteResult): string {
  const moved = result.moved ?? [];
  const skipped = result.skipped ?? [];
  if (moved.length === 0 && skipped.length === 0) return "Nothing to promote.";
  const parts: string[] = [];
  if (moved.length > 0) parts.push(`Moved ${moved.length} ${items(moved.length)} to Library`);
  if (skipped.length === 1) parts.push(`skipped ${skipped[0].path} (${skipped[0].reason})`);
  else if (skipped.length > 1) parts.push(`${skipped.length} ${items(skipped.length)} skipped`);
  return parts.join(", ") + ".";
}

// Keeping some files did not move them all: nothing is archived.
export function partialKeepText(kept: readonly string[], result: PromoteResult): string | null {
  const moved = new Set(result.moved ?? []);
  const unmoved = kept.filter((p) => !moved.has(p));
  if (unmoved.length === 0) return null;
  const movedCount = new Set(kept.filter((p) => moved.has(p))).size;
  const reasons = unmoved.map((p) => {
    const reason = (result.skipped ?? []).find((s) => s.path === p)?.reason ?? "not moved";
    return `${p} (${reason})`;
  });
  return `Kept ${movedCount} of ${kept.length} — ${reasons.join(", ")} couldn't move; project still active.`;
}

export function archiveFailedText(projectName: string, error: string): string {
  return `couldn't archive "${projectName}" — retry: ${error}`;
}

// The path of an entry of a project tree relative to the project folder, or
// null for the folder itself and anything outside it.
export function projectRelativePath(projectPath: string, entryPath: string): string | null {
  if (!entryPath.startsWith(projectPath + "/")) return null;
  const relative = entryPath.slice(projectPath.length + 1).replace(/^\/+/, "");
  return relative || null;
}

// An "fs/stat" error that says the name is free.
export function isNotFoundError(text: string): boolean {
  const lower = text.toLowerCase();
  return (lower.includes("no such file") || lower.includes("not found")) && !lower.includes("method not found");
}
