// What the file tree asks of the core: create, rename, move and delete
// entries, then reload the folders it shows and follow moved paths.
import { useCallback, type Dispatch, type MutableRefObject } from "react";
import type { TreeEntry } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";
import type { TreeLive } from "./fileTreeProps";
import { announceChange } from "./localChanges";
import type { TreeAction } from "./treeReducer";
import {
  canDelete,
  canDropInto,
  entryNameFromTyped,
  isSameOrInside,
  lastComponent,
  parentOf,
  renameTarget,
  rewritePrefix,
} from "./treeRules";

export interface TreeListing {
  load(folder: string): Promise<void>;
  reloadShown(folder: string): void;
}

export function useTreeOperations(
  root: string,
  live: MutableRefObject<TreeLive>,
  dispatch: Dispatch<TreeAction>,
  listing: TreeListing,
) {
  const navigation = useTreeNavigation(root, live, dispatch, listing);
  return { ...navigation, ...useTreeEdits(live, dispatch, listing, navigation) };
}

export type TreeOperations = ReturnType<typeof useTreeOperations>;
type TreeNavigation = ReturnType<typeof useTreeNavigation>;

// The active folder, open folders, and where a new entry is typed.
function useTreeNavigation(
  root: string,
  live: MutableRefObject<TreeLive>,
  dispatch: Dispatch<TreeAction>,
  { load }: TreeListing,
) {
  const setActiveDir = useCallback(
    (dir: string | null) => {
      dispatch({ type: "activeDir", dir });
      live.current.props.onActiveDirChange?.(dir);
    },
    [live, dispatch],
  );

  const expand = useCallback(
    (folder: string) => {
      if (folder !== root) dispatch({ type: "expand", folder });
      if (!live.current.state.listings.has(folder)) void load(folder);
    },
    [root, load, live, dispatch],
  );

  const startCreate = useCallback(
    (dir: string | null, kind: "file" | "dir") => {
      const target = dir ?? live.current.state.activeDir ?? root;
      dispatch({ type: "show" });
      expand(target);
      dispatch({ type: "create", create: { dir: target, kind } });
    },
    [root, expand, live, dispatch],
  );

  const followMove = useCallback(
    (from: string, to: string) => {
      const dir = live.current.state.activeDir;
      if (dir !== null && isSameOrInside(dir, from)) setActiveDir(rewritePrefix(dir, from, to));
      dispatch({ type: "moved", from, to });
      live.current.props.onPathChanged?.(from, to);
    },
    [setActiveDir, live, dispatch],
  );

  return { setActiveDir, expand, startCreate, followMove };
}

// Entries created, deleted, moved and renamed.
function useTreeEdits(
  live: MutableRefObject<TreeLive>,
  dispatch: Dispatch<TreeAction>,
  { load, reloadShown }: TreeListing,
  { setActiveDir, expand, followMove }: TreeNavigation,
) {
  const commitCreate = useCallback(
    (dir: string, kind: "file" | "dir", text: string) => {
      dispatch({ type: "create", create: null });
      const name = entryNameFromTyped(text, kind);
      if (name === null) return;
      const path = (dir === "/" ? "" : dir) + "/" + name;
      sendRequest("fs/create", { path, kind }).then(
        () => {
          expand(dir);
          void load(dir);
          live.current.props.onCreated?.(path, kind);
          if (kind === "file") live.current.props.onOpenFile(path);
        },
        () => {},
      );
    },
    [expand, load, live, dispatch],
  );

  const remove = useCallback(
    (entry: TreeEntry) => {
      dispatch({ type: "confirm", path: null });
      if (!canDelete(entry)) return;
      sendRequest("fs/delete", { path: entry.path }).then(
        () => {
          reloadShown(parentOf(entry.path));
          const dir = live.current.state.activeDir;
          if (dir !== null && isSameOrInside(dir, entry.path)) setActiveDir(null);
        },
        () => {},
      );
    },
    [reloadShown, setActiveDir, live, dispatch],
  );

  const moveInto = useCallback(
    (from: string, folder: string) => {
      if (!canDropInto(from, folder)) return;
      const to = (folder === "/" ? "" : folder) + "/" + lastComponent(from);
      sendRequest("fs/move", { from, to }).then(
        () => {
          reloadShown(parentOf(from));
          reloadShown(folder);
          followMove(from, to);
          // The source may belong to another tree.
          announceChange(from);
        },
        () => {},
      );
    },
    [reloadShown, followMove],
  );

  const rename = useCallback(
    (entry: TreeEntry, text: string) => {
      dispatch({ type: "edit", path: null });
      const to = renameTarget(entry, text);
      if (to === null) return;
      sendRequest("fs/move", { from: entry.path, to }).then(
        () => {
          reloadShown(parentOf(entry.path));
          followMove(entry.path, to);
        },
        () => {},
      );
    },
    [reloadShown, followMove, dispatch],
  );

  return { commitCreate, remove, moveInto, rename };
}
