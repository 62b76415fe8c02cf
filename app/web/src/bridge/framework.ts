// The page's only way out: the object the desktop shell injects at document
// start. Commands go through invoke; the shell answers and delivers events by
// evaluating script in the page (see the shell's bridge script).

export type EventHandler = (message: { event: string; id?: number; payload: unknown }) => void;
export type Unlisten = () => void;

export interface FrameworkBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  clipboard?: { writeText(text: string): Promise<unknown> };
  convertFileSrc?(path: string): string;
}

declare global {
  interface Window {
    __TAVOLEN__?: FrameworkBridge;
  }
}

function bridge(): FrameworkBridge {
  const found = typeof window !== "undefined" ? window.__TAVOLEN__ : undefined;
  if (!found) throw new Error("the application bridge is not available");
  return found;
}

// Rejections carry the command's error text; anything else is turned into one.
function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await bridge().invoke(cmd, args ?? {})) as T;
  } catch (error) {
    throw new Error(errorText(error));
  }
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  return bridge().listen(event, (message) => handler(message.payload));
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await bridge().emit(event, payload ?? null);
}

// The address under which the webview shows a local file (its asset protocol).
export function assetUrl(path: string): string {
  const convert = typeof window !== "undefined" ? window.__TAVOLEN__?.convertFileSrc : undefined;
  return convert ? convert(path) : "asset://localhost/" + encodeURIComponent(path);
}

// Clipboard text through the shell; rejects with the shell's error text.
export async function writeClipboardText(text: string): Promise<void> {
  const clipboard = bridge().clipboard;
  if (!clipboard) throw new Error("the clipboard is not available");
  try {
    await clipboard.writeText(text);
  } catch (error) {
    throw new Error(errorText(error));
  }
}
