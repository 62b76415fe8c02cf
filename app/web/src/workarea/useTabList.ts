// The strip's tabs in the order the user dragged them into, and the one the
// shell's selection makes current (a browser chip stands for the browser).
import { useMemo, useState } from "react";
import {
  BROWSER_KEY,
  activeKeyOf,
  browserChipKey,
  mergeTabOrder,
  stripKeys,
  type BrowserTab,
  type OpenTabs,
} from "./tabKeys";

export function useTabList(
  open: OpenTabs,
  browser: { tabs: BrowserTab[]; active: string | null },
  active: string | null,
) {
  const keys = useMemo(() => stripKeys(open, browser.tabs), [open, browser.tabs]);
  const [order, setOrder] = useState<string[]>([]);
  const tabs = useMemo(() => mergeTabOrder(order, keys), [order, keys]);
  const current = activeKeyOf(tabs, shellActiveKey(active, browser));
  return { tabs, current, setOrder };
}

function shellActiveKey(active: string | null, browser: { tabs: BrowserTab[]; active: string | null }): string | null {
  if (active !== BROWSER_KEY || !browser.tabs.length) return active;
  const shown = browser.tabs.some((t) => t.id === browser.active) ? browser.active! : browser.tabs[0].id;
  return browserChipKey(shown);
}
