// The project and Library actions of the spaces sidebar whose outcome is a
// line in its status area. Each takes the request function, so the flows can
// be followed without a core.
import type { ArchiveCandidate, ProjectRecord } from "../bridge/coreMethods";
import { errorMessage, type SendRequest } from "../bridge/requests";
import { announceChange } from "../files/localChanges";
import {
  archiveFailedText,
  isNotFoundError,
  partialKeepText,
  projectRelativePath,
  promoteSummary,
} from "./projectTexts";

type Project = Pick<ProjectRecord, "space" | "slug" | "name" | "path">;

// The Library beside a project's folder ("<space>/projects/<slug>").
function announcePromoted(project: Project, moved: readonly string[]): void {
  const space = project.path.replace(/\/projects\/[^/]+$/, "");
  if (moved.length === 0 || space === project.path) return;
  announceChange(space + "/library");
  for (const path of moved) announceChange(project.path + "/" + path);
}

// What choosing "Archive" leads to: a status text, the dialog over the
// candidates, or an archive done at once.
export type ArchiveStart =
  | { kind: "failed"; status: string }
  | { kind: "archived"; status: string | null }
  | { kind: "choose"; candidates: ArchiveCandidate[] };

export async function startArchive(send: SendRequest, project: Project): Promise<ArchiveStart> {
  let candidates: ArchiveCandidate[];
  try {
    const r = await send("projects/candidates", { space: project.space, slug: project.slug });
    candidates = Array.isArray(r?.items) ? r.items : [];
  } catch (error) {
    return { kind: "failed", status: "Couldn't check for keepable files — archive canceled: " + errorMessage(error) };
  }
  if (candidates.length > 0) return { kind: "choose", candidates };
  try {
    await send("projects/archive", { space: project.space, slug: project.slug });
    return { kind: "archived", status: null };
  } catch (error) {
    return { kind: "failed", status: "Couldn't archive: " + errorMessage(error) };
  }
}

// Archives keeping `kept` (paths relative to the project) in the Library.
// A project is archived only once everything kept has moved. The result is
// the status text (none after a plain success) and whether it was archived.
export async function archiveKeeping(
  send: SendRequest,
  project: Project,
  kept: readonly string[],
): Promise<{ archived: boolean; status: string | null }> {
  const ids = { space: project.space, slug: project.slug };
  let status: string | null = null;
  let movedCount = 0;
  if (kept.length > 0) {
    let result;
    try {
      result = await send("projects/promote", { ...ids, paths: [...kept] });
    } catch (error) {
      return { archived: false, status: "Couldn't promote — project kept active: " + errorMessage(error) };
    }
    const moved = Array.isArray(result?.moved) ? result.moved : [];
    const report = { moved, skipped: Array.isArray(result?.skipped) ? result.skipped : [] };
    announcePromoted(project, moved);
    const partial = partialKeepText(kept, report);
    if (partial !== null) return { archived: false, status: partial };
    status = promoteSummary(report);
    movedCount = moved.length;
  }
  try {
    await send("projects/archive", ids);
    return { archived: true, status };
  } catch (error) {
    const failed = archiveFailedText(project.name, errorMessage(error));
    return { archived: false, status: kept.length > 0 ? `Kept ${movedCount}; ${failed}` : failed };
  }
}

// "Move to Library" on an entry of a project's tree; null when the entry is
// not inside the project.
export async function promoteEntry(send: SendRequest, project: Project, entryPath: string): Promise<string | null> {
  const relative = projectRelativePath(project.path, entryPath);
  if (relative === null) return null;
  try {
    const result = await send("projects/promote", { space: project.space, slug: project.slug, paths: [relative] });
    if (Array.isArray(result?.moved)) announcePromoted(project, result.moved);
    return promoteSummary({
      moved: Array.isArray(result?.moved) ? result.moved : [],
      skipped: Array.isArray(result?.skipped) ? result.skipped : [],
    });
  } catch (error) {
    return "Couldn't move to Library: " + errorMessage(error);
  }
}

export interface LibraryDrag {
  sourceSpaceSlug: string;
  sourceLibraryRoot: string;
  path: string;
}

export interface DropSpace {
  slug: string;
  name: string;
  path: string;
}

export function acceptsLibraryDrop(drag: LibraryDrag | null, target: DropSpace): boolean {
  return (
    drag !== null &&
    target.slug !== drag.sourceSpaceSlug &&
    target.path !== "" &&
    drag.path.startsWith(drag.sourceLibraryRoot + "/")
  );
}

// Moves a Library file into another space's Library under the same name,
// never over an existing one. Reports the move so open editors follow.
export async function moveLibraryFile(
  send: SendRequest,
  drag: LibraryDrag,
  target: DropSpace,
  moved: (from: string, to: string) => void,
): Promise<string> {
  const name = drag.path.slice(drag.path.lastIndexOf("/") + 1);
  const destination = target.path + "/library/" + name;
  const failed = (error: unknown) => `Couldn't move "${name}": ${errorMessage(error)}`;
  try {
    await send("fs/stat", { path: destination });
    return `Couldn't move "${name}" — that name already exists in ${target.name}.`;
  } catch (error) {
    if (!isNotFoundError(errorMessage(error))) return failed(error);
  }
  try {
    await send("fs/move", { from: drag.path, to: destination });
  } catch (error) {
    return failed(error);
  }
  moved(drag.path, destination);
  announceChange(drag.path);
  announceChange(destination);
  return `Moved "${name}" to ${target.name} Library.`;
}
