// One folder of the vault as a lazily loaded, sortable tree: files open,
// folders expand, and entries are created, renamed, moved by drag and drop
// and trashed through the core's file methods. The tree keeps only the
// listings it has loaded and refreshes them from "fs/changed".
import { useEffect, useReducer, useRef } from "react";
import type { FileTreeProps, TreeLive } from "./fileTreeProps";
import { FileTreeMenu } from "./FileTreeMenu";
import { rowActions, type RowActions } from "./rowActions";
import { initialTreeState, treeReducer } from "./treeReducer";
import { useFolderRows } from "./useFolderRows";
import { useTreeListings } from "./useTreeListings";
import { useTreeOperations } from "./useTreeOperations";
import { WINDOWING_THRESHOLD, WindowedRows } from "./WindowedRows";
import "./fileTree.css";

function TreeRows({ rows }: { rows: React.ReactNode[] }) {
  return rows.length > WINDOWING_THRESHOLD ? <WindowedRows rows={rows} /> : <>{rows}</>;
}

export function FileTree(props: FileTreeProps) {
  const { root, createRequest = null } = props;
  const [state, dispatch] = useReducer(treeReducer, props.defaultOpen ?? true, initialTreeState);
  const live = useRef<TreeLive>({ state, props });
  live.current = { state, props };

  // A new root starts afresh.
  useEffect(() => dispatch({ type: "reset" }), [root]);
  const listing = useTreeListings(root, state.open, live, dispatch);
  const ops = useTreeOperations(root, live, dispatch, listing);
  useCreateRequest(createRequest, ops.startCreate);

  const actions = useRef<RowActions>(null as unknown as RowActions);
  actions.current = rowActions(live, dispatch, ops);
  const folderRows = useFolderRows(props, state, dispatch, ops, actions);

  return (
    <div
      className={"vq-tree" + (state.dropTarget === root ? " is-drop-root" : "")}
      role="tree"
      onDragOver={(e) => actions.current.dragOver(root, e)}
      onDragLeave={(e) => actions.current.dragLeave(root, e)}
      onDrop={(e) => actions.current.drop(root, e)}
    >
      {state.open ? <TreeRows rows={folderRows(root, 0)} /> : null}
      <FileTreeMenu state={state} dispatch={dispatch} ops={ops} onPromote={props.onPromote} />
    </div>
  );
}

// The sidebar's "new file" and "new folder" buttons ask through a request
// that carries an id, so that each request starts one name field.
function useCreateRequest(
  createRequest: FileTreeProps["createRequest"],
  startCreate: (dir: string | null, kind: "file" | "dir") => void,
) {
  const handledRequest = useRef<number | null>(null);
  useEffect(() => {
    if (!createRequest || createRequest.id === handledRequest.current) return;
    handledRequest.current = createRequest.id;
    startCreate(createRequest.dir, createRequest.kind);
  }, [createRequest, startCreate]);
}
