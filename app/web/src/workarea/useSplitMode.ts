// Split mode follows the tab list and the shell's selection.
import { useLayoutEffect, useReducer, useRef } from "react";
import { NO_SPLIT, splitReducer } from "./splitReducer";

export function useSplitMode(tabs: string[], current: string | null) {
  const [state, dispatch] = useReducer(splitReducer, NO_SPLIT);
  const seenTabs = useRef<string[]>(tabs);
  useLayoutEffect(() => {
    const before = seenTabs.current;
    seenTabs.current = tabs;
    dispatch({ type: "follow", before, tabs, current });
  }, [tabs, current]);
  return { split: state.layout, dispatchSplit: dispatch };
}
