// What the user does to tabs: select one, close one, drop a dragged one on
// another tab or on a pane's strip.
import type { Dispatch } from "react";
import { callShell, warnShellFailure } from "../bridge/shellCommands";
import type { DraftBodies } from "./draftBodies";
import { moveTab, type SplitLayout } from "./splitLayout";
import type { SplitAction } from "./splitReducer";
import { BROWSER_KEY, reorderTabs, type BrowserTab } from "./tabKeys";

export interface TabActionProps {
  onActivate: (key: string) => void;
  onCloseEditor: (path: string) => void;
  onCloseDraftFile: (id: string) => void;
  onCloseTracker: (slug: string) => void;
  onCloseTerminal: (id: number) => void;
  onCloseBrowser: () => void;
}

export interface TabActions {
  select(key: string): void;
  close(key: string): void;
  drop(event: React.DragEvent, target: string | null, pane: string | null): void;
}

export interface TabActionSources {
  props: TabActionProps;
  tabs: string[];
  browserTabs: BrowserTab[];
  split: SplitLayout | null;
  dispatchSplit: Dispatch<SplitAction>;
  setOrder: (order: string[]) => void;
  drafts: DraftBodies;
}

export function useTabActions(s: TabActionSources): TabActions {
  const { props, tabs, split, dispatchSplit } = s;
  const select = (key: string) => {
    if (key.startsWith("browser:")) {
      props.onActivate(BROWSER_KEY);
      callShell("browser_activate_tab", { id: Number(key.slice(8)) }).catch(warnShellFailure("browser_activate_tab"));
    } else props.onActivate(key);
    dispatchSplit({ type: "select", key });
  };

  const close = (key: string) => closeTab(key, s);

  const drop = (event: React.DragEvent, target: string | null, pane: string | null) => {
    const dragged = event.dataTransfer.getData("text/plain");
    if (!tabs.includes(dragged)) return;
    event.preventDefault();
    event.stopPropagation();
    const from = split?.paneByTab[dragged] ?? null;
    if (split && pane !== null && from !== pane) {
      dispatchSplit({ type: "set", layout: moveTab(split, tabs, dragged, pane) });
      return;
    }
    if (target !== null && target !== dragged) s.setOrder(reorderTabs(tabs, dragged, target));
  };

  return { select, close, drop };
}

function closeTab(key: string, { props, browserTabs, drafts }: TabActionSources): void {
  if (key.startsWith("editor:")) props.onCloseEditor(key.slice(7));
  else if (key.startsWith("draft-file:")) {
    drafts.forget(key.slice(11));
    props.onCloseDraftFile(key.slice(11));
  } else if (key.startsWith("tracker:")) props.onCloseTracker(key.slice(8));
  else if (key.startsWith("terminal:")) props.onCloseTerminal(Number(key.slice(9)));
  else if (key.startsWith("browser:")) {
    callShell("browser_close_tab", { id: Number(key.slice(8)) }).catch(warnShellFailure("browser_close_tab"));
    if (browserTabs.length <= 1) props.onCloseBrowser();
  } else props.onCloseBrowser();
}
