// The listings a file tree shows: loaded on demand through "fs/tree" (names
// the tree hides left out) and loaded again when the core or another tree
// reports a change inside a folder this tree has loaded.
import { useCallback, useEffect, useRef, type Dispatch, type MutableRefObject } from "react";
import type { TreeEntry } from "../bridge/coreMethods";
import { onNotification, sendRequest } from "../bridge/requests";
import { onLocalChange } from "./localChanges";
import type { TreeAction, TreeState } from "./treeReducer";
import { hiddenNames, refreshTarget } from "./treeRules";

export interface HiddenNameLists {
  sidebarOmittedNames?: readonly string[];
  rootOmittedNames?: readonly string[];
}

export function useTreeListings(
  root: string,
  open: boolean,
  live: MutableRefObject<{ state: TreeState; props: HiddenNameLists }>,
  dispatch: Dispatch<TreeAction>,
) {
  const mounted = useMounted();
  const load = useCallback(
    (folder: string): Promise<void> => {
      const { sidebarOmittedNames, rootOmittedNames } = live.current.props;
      const hidden = hiddenNames(folder, root, sidebarOmittedNames, rootOmittedNames);
      const store = (entries: TreeEntry[]) => {
        if (mounted.current) dispatch({ type: "listed", folder, entries });
      };
      return sendRequest("fs/tree", { path: folder }).then(
        (r) => store((Array.isArray(r?.entries) ? r.entries : []).filter((e) => !hidden.has(e.name))),
        () => store([]),
      );
    },
    [root, live, dispatch, mounted],
  );

  useEffect(() => {
    if (open) void load(root);
  }, [open, root, load]);

  useEffect(() => {
    const changed = (path: string) => {
      const folder = refreshTarget(root, path, new Set(live.current.state.listings.keys()));
      if (folder !== null && (folder !== root || open)) void load(folder);
    };
    const stopCore = onNotification((n) => {
      if (n.method === "fs/changed" && typeof n.params?.path === "string") changed(n.params.path);
    });
    const stopLocal = onLocalChange(changed);
    return () => {
      stopCore();
      stopLocal();
    };
  }, [root, open, load, live]);

  // Reloads a folder this tree shows; others are left to their own trees.
  const reloadShown = useCallback(
    (folder: string) => {
      if (folder === root || live.current.state.listings.has(folder)) void load(folder);
    },
    [root, load, live],
  );
  return { load, reloadShown };
}

function useMounted(): MutableRefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
