// The rows of a folder and, below each open subfolder, its own: the name
// field of an entry being created, the empty-folder text, and one row per
// entry in the chosen order (each listing sorted once per order).
import { useCallback, useRef, type Dispatch, type MutableRefObject, type ReactNode } from "react";
import type { TreeEntry } from "../bridge/coreMethods";
import type { FileTreeProps } from "./fileTreeProps";
import { CreateInput } from "./NameInput";
import type { RowActions } from "./rowActions";
import type { TreeAction, TreeState } from "./treeReducer";
import { sortEntries, type FileTreeSort } from "./treeSort";
import { TreeRow } from "./TreeRow";
import type { TreeOperations } from "./useTreeOperations";

export function useFolderRows(
  props: FileTreeProps,
  state: TreeState,
  dispatch: Dispatch<TreeAction>,
  ops: TreeOperations,
  actions: MutableRefObject<RowActions>,
): (folder: string, depth: number) => ReactNode[] {
  const { selectedPath = null, emptyMessage } = props;
  const sorted = useSortedEntries(props.sort ?? "name-asc");
  const { creating, listings, expanded } = state;
  const folderRows = (folder: string, depth: number): ReactNode[] => {
    const rows: ReactNode[] = [];
    if (creating && creating.dir === folder)
      rows.push(
        <CreateInput
          key={"create:" + folder}
          depth={depth}
          kind={creating.kind}
          onCommit={(text) => ops.commitCreate(folder, creating.kind, text)}
          onCancel={() => dispatch({ type: "create", create: null })}
        />,
      );
    const entries = listings.get(folder);
    if (!entries) return rows;
    if (entries.length === 0 && emptyMessage && !(creating && creating.dir === folder))
      rows.push(
        <div key={"empty:" + folder} className="vq-tree-empty" style={{ paddingLeft: 8 + depth * 10 }}>
          {emptyMessage}
        </div>,
      );
    for (const entry of sorted(entries)) {
      const isExpanded = entry.kind === "dir" && expanded.has(entry.path);
      rows.push(
        <TreeRow
          key={entry.path}
          entry={entry}
          depth={depth}
          actions={actions}
          state={{
            expanded: isExpanded,
            selected: entry.path === selectedPath,
            dropTarget: entry.path === state.dropTarget,
            editing: entry.path === state.editing,
            confirmingDelete: entry.path === state.confirming,
          }}
        />,
      );
      if (isExpanded) rows.push(...folderRows(entry.path, depth + 1));
    }
    return rows;
  };
  return folderRows;
}

function useSortedEntries(sort: FileTreeSort): (entries: TreeEntry[]) => TreeEntry[] {
  const sortCache = useRef(new WeakMap<TreeEntry[], { sort: FileTreeSort; sorted: TreeEntry[] }>());
  return useCallback(
    (entries: TreeEntry[]) => {
      const hit = sortCache.current.get(entries);
      if (hit && hit.sort === sort) return hit.sorted;
      const result = sortEntries(entries, sort);
      sortCache.current.set(entries, { sort, sorted: result });
      return result;
    },
    [sort],
  );
}
