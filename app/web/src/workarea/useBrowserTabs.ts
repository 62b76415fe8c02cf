// The browser's own tabs, shown as chips of the work area's strip.
import { useEffect, useState } from "react";
import { listen, type Unlisten } from "../bridge/framework";
import { callShell, warnShellFailure } from "../bridge/shellCommands";
import { visibleBrowserTabs, type BrowserTab } from "./tabKeys";

export function useBrowserTabs(): { tabs: BrowserTab[]; active: string | null } {
  const [state, setState] = useState<{ tabs: BrowserTab[]; active: string | null }>({ tabs: [], active: null });
  useEffect(() => {
    let gone = false;
    let unlisten: Unlisten | null = null;
    const apply = (answer: unknown) => {
      if (gone || !answer || typeof answer !== "object") return;
      const a = answer as { tabs?: unknown; active?: unknown };
      setState({ tabs: visibleBrowserTabs(a.tabs), active: a.active == null ? null : String(a.active) });
    };
    callShell("browser_tabs").then(apply, warnShellFailure("browser_tabs"));
    listen("tavolen://browser", (payload) => {
      if ((payload as { kind?: unknown } | null)?.kind === "tabs") apply(payload);
    }).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      () => {},
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  return state;
}
