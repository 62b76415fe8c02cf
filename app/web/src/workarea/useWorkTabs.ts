// The work area's state: the tabs, split mode, the open menu and the drafts,
// and the sources its bar and surfaces draw from.
import { useMemo, useState } from "react";
import { DraftBodies } from "./draftBodies";
import { badgeOf, tabSpaces } from "./spaceBadge";
import type { SplitLayout } from "./splitLayout";
import { browserChipKey, surfaceOf, tabFace, type TaskNames } from "./tabKeys";
import type { ChipSource } from "./TabChip";
import type { BarSource } from "./WorkTabsBar";
import type { SurfaceSource } from "./WorkSurfaces";
import { useBrowserTabs } from "./useBrowserTabs";
import { useSplitMode } from "./useSplitMode";
import { useSurfaceTransition } from "./useSurfaceTransition";
import { useTabActions, type TabActions } from "./useTabActions";
import { useTabList } from "./useTabList";
import type { WorkTabsProps } from "./workTabsProps";

export function useWorkTabs(props: WorkTabsProps) {
  const { editors, draftFiles, trackers, terminals, browserOpen } = props;
  const browser = useBrowserTabs();
  const remembered = useState(() => new Map<string, TaskNames>())[0];
  const drafts = useState(() => new DraftBodies())[0];
  const open = useMemo(
    () => ({ editors, draftFiles, trackers, terminals, browserOpen }),
    [editors, draftFiles, trackers, terminals, browserOpen],
  );
  const { tabs, current, setOrder } = useTabList(open, browser, props.active);
  const { split, dispatchSplit } = useSplitMode(tabs, current);
  const [menu, setMenu] = useState<HTMLElement | null>(null);
  const actions = useTabActions({ props, tabs, browserTabs: browser.tabs, split, dispatchSplit, setOrder, drafts });
  const visibleSurface = current === null ? null : surfaceOf(current);
  const transition = useSurfaceTransition(visibleSurface, split !== null);
  const chips = useChipSource(props, actions, browser.tabs, remembered, drafts);
  const spacesOf = useMemo(
    () => tabSpaces(tabs, props.spaces, props.activeSpace, trackers),
    [tabs, props.spaces, props.activeSpace, trackers],
  );
  const activeBadge = props.spaces.findIndex((s) => s.slug === props.activeSpace);
  const bar: BarSource = {
    tabs,
    current,
    split,
    setSplit: (layout) => dispatchSplit({ type: "set", layout }),
    strip: {
      chips,
      spacesOf,
      emptyBadge: activeBadge >= 0 ? badgeOf(props.spaces, activeBadge, props.activeSpace) : null,
    },
    onPlus: (pane, anchor) => {
      dispatchSplit({ type: "plus", pane });
      setMenu(menu ? null : anchor);
    },
  };
  const surfaces: SurfaceSource = {
    editor: props,
    draftFiles,
    drafts,
    trackers,
    terminals,
    remembered,
    browserCovered: props.overlayActive || menu !== null,
    holdsBrowserView: holdsBrowserViewIn(split, tabs, browser.active),
    shownIn: (pane) => (pane === null ? null : (split?.activeTab[pane] ?? null)),
    select: actions.select,
    onNavigate: props.onNavigate,
    onOpenUrl: props.onOpenUrl,
  };
  return { tabs, split, visibleSurface, transition, menu, setMenu, bar, surfaces, open };
}

function useChipSource(
  props: WorkTabsProps,
  actions: TabActions,
  browserTabs: ReturnType<typeof useBrowserTabs>["tabs"],
  remembered: ReadonlyMap<string, TaskNames>,
  drafts: DraftBodies,
): ChipSource {
  const { draftFiles, trackers, terminals, conflictPaths } = props;
  return {
    actions,
    face: (key) => tabFace(key, { trackers, terminals, browserTabs, remembered }),
    draftOf: (key) => (key.startsWith("draft-file:") ? draftFiles.find((d) => d.id === key.slice(11)) : undefined),
    conflicted: (key) => key.startsWith("editor:") && conflictPaths.includes(key.slice(7)),
    commitDraft: (id, name) => props.onCommitDraftFile(id, name, drafts.flushedBody(id)),
  };
}

// The shell shows one browser tab at a time, its active one, in one native
// view: in a split only the pane showing that tab holds the browser panel
// (two panels would each move the view to their own place).
function holdsBrowserViewIn(
  split: SplitLayout | null,
  tabs: readonly string[],
  activeBrowser: string | null,
): (pane: string | null) => boolean {
  const activeBrowserChip = activeBrowser === null ? null : browserChipKey(activeBrowser);
  return (pane) => {
    if (!split || pane === null) return true;
    const shown = split.activeTab[pane];
    if (!shown || !shown.startsWith("browser:")) return true;
    if (activeBrowserChip === null || !tabs.includes(activeBrowserChip)) return true;
    return shown === activeBrowserChip;
  };
}
