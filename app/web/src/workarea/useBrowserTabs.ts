// The browser's own tabs, shown as chips of the work area's strip.
import { useMemo, useSyncExternalStore } from "react";
import { browserTabStore } from "../browser/browserTabStore";
import { visibleBrowserTabs, type BrowserTab } from "./tabKeys";

export function useBrowserTabs(): { tabs: BrowserTab[]; active: string | null } {
  const records = useSyncExternalStore(browserTabStore.subscribe, browserTabStore.current);
  return useMemo(
    () =>
      records ? { tabs: visibleBrowserTabs(records.tabs), active: String(records.active) } : { tabs: [], active: null },
    [records],
  );
}
