// A local import: Git repositories among the paths are linked as projects,
// everything else is copied into the vault.
import { errorMessage } from "../bridge/requests";
import { lastPathSegment, mergeImportSummaries, type ImportSummary, type LinkedRepo } from "./importSummary";
import type { SkippedItem } from "./importSummary";

export interface LocalImportDeps {
  detectGitRepos: (paths: string[]) => Promise<string[]>;
  importPaths: (paths: string[]) => Promise<ImportSummary>;
  linkRepo: (path: string) => Promise<{ slug: string }>;
}

export async function importLocalPaths(paths: string[], deps: LocalImportDeps): Promise<ImportSummary | null> {
  if (paths.length === 0) return null;
  const detected = await deps.detectGitRepos(paths);
  const repos = new Set(Array.isArray(detected) ? detected : []);
  const others = paths.filter((p) => !repos.has(p));
  const copied = others.length ? await deps.importPaths(others) : null;
  const linked: LinkedRepo[] = [];
  const failed: SkippedItem[] = [];
  // One after another: each link registers a project with the core.
  for (const path of repos) {
    try {
      const { slug } = await deps.linkRepo(path);
      linked.push({ path, sourcePath: path, kind: "git", slug, name: lastPathSegment(path) });
    } catch (error) {
      failed.push({ path, reason: "could not link Git repo: " + errorMessage(error) });
    }
  }
  if (linked.length === 0 && failed.length === 0) return copied;
  const links: ImportSummary = { imported: [], referencedItems: linked, skipped: failed.length, skippedItems: failed };
  return mergeImportSummaries(copied, links);
}
