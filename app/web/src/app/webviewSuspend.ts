import { useEffect } from "react";

// Native views (the browser pane) draw above the page; while any overlay is
// up they are told to hide. The first holder suspends, the last to let go
// resumes; releasing twice counts once.
export const WEBVIEW_SUSPEND = "tavolen:webview-suspend";
export const WEBVIEW_RESUME = "tavolen:webview-resume";

let holders = 0;

export function holdWebviewSuspend(target: EventTarget = window): () => void {
  holders += 1;
  if (holders === 1) target.dispatchEvent(new Event(WEBVIEW_SUSPEND));
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders = Math.max(0, holders - 1);
    if (holders === 0) target.dispatchEvent(new Event(WEBVIEW_RESUME));
  };
}

export function webviewSuspendHolders(): number {
  return holders;
}

// Holds the counter while `active` is true.
export function useWebviewSuspend(active: boolean): void {
  useEffect(() => (active ? holdWebviewSuspend() : undefined), [active]);
}
