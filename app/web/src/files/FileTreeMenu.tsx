// An entry's menu: move it to the Library (where the tree offers that), new
// file or folder inside a folder, rename, and delete, which asks once.
import type { Dispatch } from "react";
import { Menu, MenuItem, afterMenuClosed } from "../ui/Menu";
import type { TreeAction, TreeState } from "./treeReducer";
import { canDelete, displayName } from "./treeRules";
import type { TreeEntry } from "../bridge/coreMethods";
import type { TreeOperations } from "./useTreeOperations";

export function FileTreeMenu({
  state,
  dispatch,
  ops,
  onPromote,
}: {
  state: TreeState;
  dispatch: Dispatch<TreeAction>;
  ops: TreeOperations;
  onPromote?: (entry: TreeEntry) => void;
}) {
  const entry = state.menu?.entry;
  const closeMenu = () => dispatch({ type: "menu", menu: null });
  const item = (label: string, run: () => void) => (
    <MenuItem
      key={label}
      onSelect={() => {
        closeMenu();
        afterMenuClosed(run);
      }}
    >
      {label}
    </MenuItem>
  );
  return (
    <Menu anchor={state.menu?.anchor ?? null} onClose={closeMenu} label={entry ? displayName(entry) : undefined}>
      {entry ? (
        <>
          {onPromote ? (
            <MenuItem
              onSelect={() => {
                closeMenu();
                onPromote(entry);
              }}
            >
              Move to Library
            </MenuItem>
          ) : null}
          {entry.kind === "dir"
            ? [
                item("New file", () => ops.startCreate(entry.path, "file")),
                item("New folder", () => ops.startCreate(entry.path, "dir")),
              ]
            : null}
          {item("Rename", () => dispatch({ type: "edit", path: entry.path }))}
          {canDelete(entry) ? (
            <MenuItem
              danger
              onSelect={() => {
                if (!state.menuConfirm) return dispatch({ type: "menuConfirm" });
                closeMenu();
                ops.remove(entry);
              }}
            >
              {state.menuConfirm ? "Confirm delete" : "Delete to Trash"}
            </MenuItem>
          ) : null}
        </>
      ) : null}
    </Menu>
  );
}
