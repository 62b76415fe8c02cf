// Split mode as one state: the layout (null: not split) and the pane whose
// "+" button asked for the next new tab, which is placed in that pane.
import { placeNewTabs, selectTab, type SplitLayout } from "./splitLayout";

export interface SplitState {
  layout: SplitLayout | null;
  plusPane: string | null;
}

export type SplitAction =
  // The strip's tabs changed from `before` to `tabs`, or the shell selected `current`.
  | { type: "follow"; before: readonly string[]; tabs: readonly string[]; current: string | null }
  | { type: "select"; key: string }
  | { type: "set"; layout: SplitLayout | null }
  | { type: "plus"; pane: string | null };

export const NO_SPLIT: SplitState = { layout: null, plusPane: null };

export function splitReducer(state: SplitState, action: SplitAction): SplitState {
  switch (action.type) {
    case "follow":
      return followTabs(state, action.before, action.tabs, action.current);
    case "select":
      return state.layout ? { ...state, layout: selectTab(state.layout, action.key) } : state;
    case "set":
      return state.layout === action.layout ? state : { ...state, layout: action.layout };
    case "plus":
      return state.plusPane === action.pane ? state : { ...state, plusPane: action.pane };
  }
}

// New tabs go to the pane that asked for them (that request is then spent),
// gone tabs leave their panes, and the selected tab shows in its pane.
function followTabs(
  state: SplitState,
  before: readonly string[],
  tabs: readonly string[],
  current: string | null,
): SplitState {
  let { layout, plusPane } = state;
  if (layout && before.join("\n") !== tabs.join("\n")) {
    layout = placeNewTabs(layout, before, tabs, plusPane);
    if (tabs.some((k) => !before.includes(k))) plusPane = null;
  }
  if (layout && current !== null) layout = selectTab(layout, current);
  return layout === state.layout && plusPane === state.plusPane ? state : { layout, plusPane };
}
