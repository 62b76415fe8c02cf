// The webview suspend counter: a component holds it while it shows an overlay
// that native panes would otherwise cover. The first holder dispatches
// "tavolen:webview-suspend", the last one to let go "tavolen:webview-resume".
let holders = 0;

// Returns the release; releasing twice counts once.
export function holdWebviewSuspend(): () => void {
  holders++;
  if (holders === 1) window.dispatchEvent(new Event("tavolen:webview-suspend"));
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders = Math.max(0, holders - 1);
    if (holders === 0) window.dispatchEvent(new Event("tavolen:webview-resume"));
  };
}

export const webviewSuspendHolders = (): number => holders;
