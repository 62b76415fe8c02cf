import type { SendRequest } from "../bridge/requests";
import type { ThemeName } from "../theme/themes";
import { setFrontmatterFields } from "./frontmatterFields";

export interface FirstSpaceInput {
  name: string;
  goal: string;
  icon: string; // the icon field as typed; its first line counts
  theme: ThemeName | null;
}

// Writes icon and theme into the space's metadata document: "space.md" when
// it exists, else "overview.md". Best effort: any failure is swallowed.
export async function writeSpaceMetadata(
  request: SendRequest,
  slug: string,
  icon: string,
  theme: ThemeName | null,
): Promise<void> {
  if (!icon && !theme) return;
  try {
    const list = await request("spaces/list");
    const space = (list?.items ?? []).find((s) => s.slug === slug);
    if (!space || !space.path) return;
    let file = space.path + "/space.md";
    try {
      await request("fs/stat", { path: file });
    } catch {
      file = space.path + "/overview.md";
    }
    const { content } = await request("fs/readFile", { path: file });
    const next = setFrontmatterFields(typeof content === "string" ? content : "", { icon, theme: theme ?? undefined });
    await request("fs/writeFile", { path: file, content: next });
  } catch {
    // the space stands without its icon or theme
  }
}

// Creates the first space, writes its metadata and activates it. Only the
// creation's failure is reported (it rejects).
export async function createFirstSpace(request: SendRequest, input: FirstSpaceInput): Promise<string> {
  const goal = input.goal.trim();
  const { slug } = await request(
    "spaces/create",
    goal ? { name: input.name.trim(), goal } : { name: input.name.trim() },
  );
  const icon = (input.icon.split("\n")[0] ?? "").trim();
  await writeSpaceMetadata(request, slug, icon, input.theme);
  await request("spaces/activate", { slug }).catch(() => {});
  return slug;
}
