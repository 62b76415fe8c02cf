// Whether a file is gone: only a not-found answer of the core counts; an
// unknown method or any other failure says nothing about the file.
import { errorMessage } from "../bridge/requests";

export const MISSING_FILE_MESSAGE = "This file no longer exists. It may have been moved or deleted.";

export function isNotFoundError(error: unknown): boolean {
  const text = errorMessage(error);
  return /no such file|not found/i.test(text) && !/method not found/i.test(text);
}

export interface ConfirmMissingOptions {
  attempts?: number;
  delayMs?: number;
  // Stops the checks early (the view went away).
  gone?: () => boolean;
}

// Asks "fs/stat" up to three times, 200 ms apart, since a file being
// replaced can be absent for a moment; missing only when the last answer is
// a not-found error.
export async function confirmMissing(
  stat: (path: string) => Promise<unknown>,
  path: string,
  { attempts = 3, delayMs = 200, gone = () => false }: ConfirmMissingOptions = {},
): Promise<boolean> {
  for (let attempt = 1; attempt <= attempts; attempt++) {
    if (gone()) return false;
    try {
      await stat(path);
      return false;
    } catch (error) {
      if (attempt === attempts) return isNotFoundError(error);
    }
    await new Promise((resolve) => setTimeout(resolve, delayMs));
  }
  return false;
}
