// Naming and creating a new file from a draft tab.
import type { SendRequest } from "../bridge/requests";
import { errorMessage } from "../bridge/requests";

// The file name a draft is saved under, or null when nothing is left of it.
export function draftFileName(name: string): string | null {
  const cleaned = name.trim().replace(/\//g, "⁄");
  if (!cleaned) return null;
  return cleaned.includes(".") ? cleaned : cleaned + ".md";
}

// Creates the folder and the file, and writes the body when there is one.
// Rejects with the text the draft tab shows.
export async function createDraftFile(
  send: SendRequest,
  dir: string,
  name: string,
  content: string | undefined,
): Promise<string> {
  const file = draftFileName(name);
  if (file === null) throw new Error("Enter a file name.");
  try {
    await send("fs/create", { path: dir, kind: "dir" });
  } catch (error) {
    const text = errorMessage(error);
    if (!/exist/i.test(text)) throw new Error("Couldn't prepare the folder: " + text);
  }
  const path = dir + "/" + file;
  const quoted = '"' + file + '"';
  try {
    await send("fs/create", { path, kind: "file" });
  } catch (error) {
    const text = errorMessage(error);
    throw new Error(
      /exist/i.test(text) ? quoted + " already exists in this folder." : "Couldn't create " + quoted + ": " + text,
    );
  }
  if (content !== undefined) {
    try {
      await send("fs/writeFile", { path, content });
    } catch (error) {
      throw new Error("Couldn't write " + quoted + ": " + errorMessage(error));
    }
  }
  return path;
}
