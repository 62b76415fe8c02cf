// What the tree's rows call back into: one stable object whose methods read
// the tree's latest state, so unchanged rows are not redrawn.
import type { Dispatch, MutableRefObject } from "react";
import type { TreeEntry } from "../bridge/coreMethods";
import type { MenuAnchor } from "../ui/Menu";
import { TREE_PATH_TYPE, draggedPath, setDraggedPath } from "./dragPath";
import type { TreeLive } from "./fileTreeProps";
import type { TreeAction } from "./treeReducer";
import { canDropInto, isManagedPath } from "./treeRules";
import type { TreeOperations } from "./useTreeOperations";

export interface RowActions {
  click(entry: TreeEntry): void;
  doubleClick(entry: TreeEntry): void;
  openMenu(entry: TreeEntry, anchor: MenuAnchor): void;
  askDelete(entry: TreeEntry): void;
  confirmDelete(entry: TreeEntry): void;
  leave(entry: TreeEntry): void;
  commitRename(entry: TreeEntry, text: string): void;
  cancelRename(): void;
  dragStart(entry: TreeEntry, event: React.DragEvent): void;
  dragEnd(): void;
  dragOver(folder: string, event: React.DragEvent): void;
  dragLeave(folder: string, event: React.DragEvent): void;
  drop(folder: string, event: React.DragEvent): void;
  hasMenu(entry: TreeEntry): boolean;
}

export function rowActions(
  live: MutableRefObject<TreeLive>,
  dispatch: Dispatch<TreeAction>,
  ops: TreeOperations,
): RowActions {
  return {
    click(entry) {
      if (entry.kind !== "dir") return live.current.props.onOpenFile(entry.path);
      if (live.current.state.expanded.has(entry.path)) dispatch({ type: "collapse", folder: entry.path });
      else ops.expand(entry.path);
      ops.setActiveDir(entry.path);
    },
    doubleClick(entry) {
      if (entry.kind === "dir" && isManagedPath(entry.path)) return;
      dispatch({ type: "edit", path: entry.path });
    },
    openMenu: (entry, anchor) => dispatch({ type: "menu", menu: { entry, anchor } }),
    askDelete: (entry) => dispatch({ type: "confirm", path: entry.path }),
    confirmDelete: (entry) => ops.remove(entry),
    leave: (entry) => dispatch({ type: "leave", path: entry.path }),
    commitRename: (entry, text) => ops.rename(entry, text),
    cancelRename: () => dispatch({ type: "edit", path: null }),
    hasMenu(entry) {
      if (isManagedPath(entry.path)) return false;
      return entry.kind === "dir" || !!live.current.props.onPromote;
    },
    ...dragActions(live, dispatch, ops),
  };
}

// Entries dragged onto folders (and onto the tree itself, its root).
function dragActions(live: MutableRefObject<TreeLive>, dispatch: Dispatch<TreeAction>, ops: TreeOperations) {
  const clearDrag = () => {
    setDraggedPath(null);
    dispatch({ type: "dropTarget", folder: null });
    live.current.props.onDragEntryChange?.(null);
  };
  return {
    dragStart(entry: TreeEntry, event: React.DragEvent) {
      event.dataTransfer.setData(TREE_PATH_TYPE, entry.path);
      event.dataTransfer.effectAllowed = "move";
      setDraggedPath(entry.path);
      live.current.props.onDragEntryChange?.(entry);
    },
    dragEnd: clearDrag,
    dragOver(folder: string, event: React.DragEvent) {
      if (!event.dataTransfer.types.includes(TREE_PATH_TYPE)) return;
      event.stopPropagation();
      const source = draggedPath();
      if (source !== null && !canDropInto(source, folder)) return dispatch({ type: "dropLeave", folder });
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      dispatch({ type: "dropTarget", folder });
    },
    dragLeave(folder: string, event: React.DragEvent) {
      const into = event.relatedTarget as Node | null;
      if (into && (event.currentTarget as Node).contains(into)) return;
      dispatch({ type: "dropLeave", folder });
    },
    drop(folder: string, event: React.DragEvent) {
      event.stopPropagation();
      const from = event.dataTransfer.getData(TREE_PATH_TYPE);
      dispatch({ type: "dropTarget", folder: null });
      if (!from) return;
      event.preventDefault();
      ops.moveInto(from, folder);
      clearDrag();
    },
  };
}
