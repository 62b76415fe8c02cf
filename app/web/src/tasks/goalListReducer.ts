// The goal list's own state: the goal whose title is being edited (with the
// text typed so far) and the goals whose details are expanded.
export interface GoalListState {
  editing: { index: number; text: string } | null;
  expanded: ReadonlySet<number>;
}

export type GoalListAction =
  | { type: "edit"; index: number; text: string }
  | { type: "endEdit" }
  | { type: "toggle"; index: number }
  // The goal at `index` was removed: the expanded marks after it move up.
  | { type: "removed"; index: number };

export const NO_GOAL_EDIT: GoalListState = { editing: null, expanded: new Set() };

export function goalListReducer(state: GoalListState, action: GoalListAction): GoalListState {
  switch (action.type) {
    case "edit":
      return { ...state, editing: { index: action.index, text: action.text } };
    case "endEdit":
      return state.editing === null ? state : { ...state, editing: null };
    case "toggle":
      return { ...state, expanded: toggled(state.expanded, action.index) };
    case "removed":
      return { ...state, expanded: shiftExpanded(state.expanded, action.index) };
  }
}

function toggled(set: ReadonlySet<number>, index: number): Set<number> {
  const next = new Set(set);
  if (next.has(index)) next.delete(index);
  else next.add(index);
  return next;
}

// Expanded marks follow their goals when one before them goes.
function shiftExpanded(set: ReadonlySet<number>, removed: number): Set<number> {
  const next = new Set<number>();
  for (const index of set) {
    if (index < removed) next.add(index);
    else if (index > removed) next.add(index - 1);
  }
  return next;
}
