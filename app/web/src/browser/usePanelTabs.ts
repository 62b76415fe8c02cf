// The panel's tab records from the shared store, reported on to the core.
// Each is rendered before the next is read: a retried load that fails at
// once sends its loading state and its failure back to back, and batched
// together the old failure would simply stay, as though "Try again" had
// done nothing.
import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import type { UiContextParams } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";
import type { BrowserTabs } from "./browserRules";
import { browserTabStore } from "./browserTabStore";

function reportTabs(records: BrowserTabs): void {
  const browserTabs = records.tabs.map((t) => ({
    id: t.id,
    url: t.url,
    title: t.title,
    active: t.id === records.active,
  }));
  const context: UiContextParams = { browserTabs };
  if (records.activeByGroup) context.activeByGroup = records.activeByGroup;
  sendRequest("ui_context/set", context).catch(() => {});
}

export function usePanelTabs(): BrowserTabs {
  const [records, setRecords] = useState<BrowserTabs>({ tabs: [], active: 0 });
  useEffect(
    () =>
      browserTabStore.subscribe((read) => {
        flushSync(() => setRecords(read));
        reportTabs(read);
      }),
    [],
  );
  return records;
}
