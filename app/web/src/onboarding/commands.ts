// The shell's onboarding commands and the core methods the imports use.
import { callShell } from "../bridge/shellCommands";
import { sendRequest } from "../bridge/requests";
import type { DriveFile } from "./drive";
import type { GoogleClient } from "./googleClient";
import type { LocalImportDeps } from "./importLocal";
import type { ImportSummary } from "./importSummary";

export const PREVIEW_LIMIT = 256000;

export async function pickItems(): Promise<string[]> {
  const picked: unknown = await callShell("onboarding_pick_items");
  return Array.isArray(picked) ? picked.filter((p): p is string => typeof p === "string") : [];
}

export function readTextPreview(path: string): Promise<string> {
  return callShell("onboarding_read_text_preview", { path, maxBytes: PREVIEW_LIMIT });
}

export const localImport: LocalImportDeps = {
  detectGitRepos: (paths) => callShell("onboarding_detect_git_repos", { paths }),
  importPaths: (paths) => callShell("onboarding_import_paths", { paths }),
  linkRepo: async (path) => {
    const answer = (await sendRequest("spaces/import", { path })) as { slug?: unknown } | null;
    return { slug: typeof answer?.slug === "string" ? answer.slug : "" };
  },
};

export async function pickGoogleFiles(client: GoogleClient): Promise<{ files: DriveFile[]; accessToken: string }> {
  const answer = await callShell("onboarding_google_pick_files", {
    params: { clientId: client.clientId, clientSecret: client.clientSecret },
  });
  return { files: Array.isArray(answer?.files) ? answer.files : [], accessToken: answer?.accessToken ?? "" };
}

export function importGoogleFiles(accessToken: string, files: DriveFile[]): Promise<ImportSummary> {
  return callShell("onboarding_import_google_files", {
    accessToken,
    files: files.map((f) => ({ id: f.id, name: f.name, mimeType: f.mimeType })),
  });
}

export function deleteFromVault(path: string): Promise<unknown> {
  return sendRequest("fs/delete", { path });
}
