// Split mode: the tabs spread over panes shown side by side. Every function
// takes the tabs in strip order and gives a new layout (null: not split).
import { surfaceOf } from "./tabKeys";

export interface SplitLayout {
  paneIds: string[];
  paneByTab: Record<string, string>;
  activeTab: Record<string, string | null>;
  nextPaneId: number;
}

export const paneTabs = (layout: SplitLayout, tabs: readonly string[], pane: string): string[] =>
  tabs.filter((k) => layout.paneByTab[k] === pane);

// The current tab goes to a pane of its own on the right; the left pane shows
// another tab of the same surface if there is one, else the first other tab.
export function startSplit(tabs: readonly string[], current: string | null): SplitLayout | null {
  if (current === null || !tabs.includes(current)) return null;
  const others = tabs.filter((k) => k !== current);
  const left = others.find((k) => surfaceOf(k) === surfaceOf(current)) ?? others[0];
  if (left === undefined) return null;
  const paneByTab: Record<string, string> = {};
  for (const k of others) paneByTab[k] = "pane-0";
  paneByTab[current] = "pane-1";
  return { paneIds: ["pane-0", "pane-1"], paneByTab, activeTab: { "pane-0": left, "pane-1": current }, nextPaneId: 2 };
}

// In split mode: the selected tab moves into a new pane at the right.
export function splitAgain(layout: SplitLayout, tabs: readonly string[], selected: string | null): SplitLayout {
  const from = selected === null ? undefined : layout.paneByTab[selected];
  if (selected === null || from === undefined) return layout;
  const stay = paneTabs(layout, tabs, from).filter((k) => k !== selected);
  if (stay.length === 0) return layout;
  const pane = "pane-" + layout.nextPaneId;
  return {
    paneIds: [...layout.paneIds, pane],
    paneByTab: { ...layout.paneByTab, [selected]: pane },
    activeTab: {
      ...layout.activeTab,
      [from]: layout.activeTab[from] === selected ? stay[0] : layout.activeTab[from],
      [pane]: selected,
    },
    nextPaneId: layout.nextPaneId + 1,
  };
}

// Closing a pane hands its tabs to the pane on its right (on its left for the
// last one); that neighbour's shown tab is the one to select. Closing one of
// two panes ends split mode.
export function closePane(
  layout: SplitLayout,
  tabs: readonly string[],
  pane: string,
): { layout: SplitLayout | null; select: string | null } {
  const at = layout.paneIds.indexOf(pane);
  if (at < 0) return { layout, select: null };
  const neighbour = layout.paneIds[at + 1] ?? layout.paneIds[at - 1];
  if (neighbour === undefined) return { layout: null, select: null };
  const paneByTab = { ...layout.paneByTab };
  for (const k of paneTabs(layout, tabs, pane)) paneByTab[k] = neighbour;
  const activeTab = { ...layout.activeTab };
  delete activeTab[pane];
  const select = activeTab[neighbour] ?? paneTabs({ ...layout, paneByTab }, tabs, neighbour)[0] ?? null;
  const next = { ...layout, paneIds: layout.paneIds.filter((p) => p !== pane), paneByTab, activeTab };
  return { layout: next.paneIds.length < 2 ? null : normaliseSplit(next, tabs), select };
}

// A tab dropped on another pane is shown there; the pane it left shows its
// first other tab, or nothing.
export function moveTab(layout: SplitLayout, tabs: readonly string[], key: string, to: string): SplitLayout | null {
  const from = layout.paneByTab[key];
  if (from === undefined || from === to || !layout.paneIds.includes(to)) return layout;
  const paneByTab = { ...layout.paneByTab, [key]: to };
  const left = tabs.filter((k) => paneByTab[k] === from);
  const activeTab = {
    ...layout.activeTab,
    [to]: key,
    [from]: layout.activeTab[from] === key ? (left[0] ?? null) : layout.activeTab[from],
  };
  return normaliseSplit({ ...layout, paneByTab, activeTab }, tabs);
}

export function selectTab(layout: SplitLayout, key: string): SplitLayout {
  const pane = layout.paneByTab[key];
  return pane === undefined || layout.activeTab[pane] === key
    ? layout
    : { ...layout, activeTab: { ...layout.activeTab, [pane]: key } };
}

// After a change of the tab list: gone tabs leave their panes; new ones go to
// the pane of the "+" that was used, else to the pane of the one tab that
// went away (a renamed file keeps its place), else to the last pane.
export function placeNewTabs(
  layout: SplitLayout,
  before: readonly string[],
  tabs: readonly string[],
  plusPane: string | null,
): SplitLayout | null {
  const now = new Set(tabs);
  const was = new Set(before);
  const gone = before.filter((k) => !now.has(k));
  const added = tabs.filter((k) => !was.has(k));
  const paneByTab: Record<string, string> = {};
  for (const k of tabs) if (layout.paneByTab[k] !== undefined) paneByTab[k] = layout.paneByTab[k];
  const activeTab = { ...layout.activeTab };
  const plus = plusPane !== null && layout.paneIds.includes(plusPane) ? plusPane : null;
  const replaced = gone.length === 1 && added.length === 1 ? layout.paneByTab[gone[0]] : undefined;
  const target = plus ?? replaced ?? layout.paneIds[layout.paneIds.length - 1];
  for (const k of added) paneByTab[k] = target;
  const last = added[added.length - 1];
  if (last !== undefined && (plus !== null || (replaced !== undefined && activeTab[target] === gone[0])))
    activeTab[target] = last;
  return normaliseSplit({ ...layout, paneByTab, activeTab }, tabs);
}

// Panes without tabs go; fewer than two panes with tabs end split mode; a
// pane whose shown tab is missing shows its first tab.
export function normaliseSplit(layout: SplitLayout, tabs: readonly string[]): SplitLayout | null {
  const paneIds = layout.paneIds.filter((p) => tabs.some((k) => layout.paneByTab[k] === p));
  if (paneIds.length < 2) return null;
  const activeTab: Record<string, string | null> = {};
  for (const p of paneIds) {
    const shown = layout.activeTab[p];
    activeTab[p] =
      shown != null && layout.paneByTab[shown] === p && tabs.includes(shown) ? shown : paneTabs(layout, tabs, p)[0];
  }
  const paneByTab: Record<string, string> = {};
  for (const k of tabs) if (paneIds.includes(layout.paneByTab[k])) paneByTab[k] = layout.paneByTab[k];
  return { ...layout, paneIds, paneByTab, activeTab };
}
