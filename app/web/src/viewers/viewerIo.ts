// What the viewers ask of the core, and the answer to a failure: the
// missing-file message when the file is gone, else the failure's own text.
import { errorMessage, sendRequest } from "../bridge/requests";
import { isNotFoundError, MISSING_FILE_MESSAGE } from "../document/missingFile";

export const statFile = (path: string) => sendRequest("fs/stat", { path });

export async function readText(path: string): Promise<string> {
  const r = await sendRequest("fs/readFile", { path });
  return typeof r?.content === "string" ? r.content : "";
}

// A failure turned into a message: the file's absence wins over the error.
export async function failureMessage(path: string, error: unknown, prefix = ""): Promise<string> {
  try {
    await statFile(path);
  } catch (statError) {
    if (isNotFoundError(statError)) return MISSING_FILE_MESSAGE;
  }
  return prefix + errorMessage(error);
}

// Bytes of a file through the webview's asset protocol.
export async function fetchAsset(url: string): Promise<ArrayBuffer> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}
