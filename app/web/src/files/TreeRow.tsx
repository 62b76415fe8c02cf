// One row of the file tree: an entry with its chevron, icon and name (or a
// name field while renamed), and, while hovered or focused, its buttons.
import { memo, useState, type MutableRefObject } from "react";
import type { TreeEntry } from "../bridge/coreMethods";
import { NameInput } from "./NameInput";
import type { RowActions } from "./rowActions";
import { FileIcon, FolderIcon } from "./treeIcons";
import { canDelete, displayName, isManagedPath } from "./treeRules";

export interface RowState {
  expanded: boolean;
  selected: boolean;
  dropTarget: boolean;
  editing: boolean;
  confirmingDelete: boolean;
}

interface RowProps {
  entry: TreeEntry;
  depth: number;
  state: RowState;
  actions: MutableRefObject<RowActions>;
}

export const TreeRow = memo(function TreeRow({ entry, depth, state, actions }: RowProps) {
  // The row's buttons exist only while it is hovered or focused.
  const [hot, setHot] = useState(false);
  const managed = isManagedPath(entry.path);
  const isDir = entry.kind === "dir";
  const name = displayName(entry);
  return (
    <div
      className={rowClassName(entry, state, managed)}
      role="treeitem"
      aria-expanded={isDir ? state.expanded : undefined}
      aria-selected={state.selected}
      data-path={entry.path}
      style={{ paddingLeft: 6 + depth * 10 }}
      draggable={!state.editing}
      tabIndex={-1}
      onClick={() => !state.editing && actions.current.click(entry)}
      onDoubleClick={() => actions.current.doubleClick(entry)}
      onContextMenu={(e) => {
        if (!actions.current.hasMenu(entry)) return;
        e.preventDefault();
        actions.current.openMenu(entry, { x: e.clientX, y: e.clientY });
      }}
      onMouseEnter={() => setHot(true)}
      onMouseLeave={() => {
        setHot(false);
        actions.current.leave(entry);
      }}
      onFocus={() => setHot(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setHot(false);
      }}
      onDragStart={(e) => actions.current.dragStart(entry, e)}
      onDragEnd={() => actions.current.dragEnd()}
      {...(isDir ? folderDropHandlers(entry.path, actions) : {})}
    >
      {isDir ? (
        <span className="vq-tree-chevron" aria-hidden="true">
          {state.expanded ? "▾" : "▸"}
        </span>
      ) : (
        <span className="vq-tree-gap" />
      )}
      {isDir ? <FolderIcon accent={entry.name === ".tavolen" || state.dropTarget} /> : <FileIcon accent={managed} />}
      {state.editing ? (
        <NameInput
          initial={name}
          placeholder=""
          onCommit={(text) => actions.current.commitRename(entry, text)}
          onCancel={() => actions.current.cancelRename()}
          commitOnEmptyBlur
        />
      ) : (
        <span className="vq-tree-name" title={name}>
          {name}
        </span>
      )}
      {!state.editing && (hot || state.confirmingDelete) ? (
        <RowButtons entry={entry} state={state} actions={actions} hot={hot} />
      ) : null}
    </div>
  );
}, sameRow);

function rowClassName(entry: TreeEntry, state: RowState, managed: boolean): string {
  const tinted = managed || (entry.kind === "dir" && entry.name === ".tavolen" && state.expanded);
  return (
    "vq-tree-row" +
    (tinted ? " is-managed" : "") +
    (state.selected ? " is-selected" : "") +
    (state.dropTarget ? " is-drop" : "") +
    (state.editing ? " is-editing" : "")
  );
}

function folderDropHandlers(path: string, actions: MutableRefObject<RowActions>) {
  return {
    onDragOver: (e: React.DragEvent) => actions.current.dragOver(path, e),
    onDragLeave: (e: React.DragEvent) => actions.current.dragLeave(path, e),
    onDrop: (e: React.DragEvent) => actions.current.drop(path, e),
  };
}

// The "⋯" that opens the row's menu while the row is hot, or, for an entry
// without a menu, the "×" that asks whether to trash it and then the
// question itself (which stays while it is asked).
function RowButtons({ entry, state, actions, hot }: Omit<RowProps, "depth"> & { hot: boolean }) {
  const name = displayName(entry);
  const hasMenu = actions.current.hasMenu(entry);
  const deletable = !hasMenu && canDelete(entry);
  return (
    <>
      {hasMenu && hot ? (
        <button
          type="button"
          className="vq-tree-action"
          aria-label={"Actions for " + name}
          onClick={(e) => {
            e.stopPropagation();
            const r = e.currentTarget.getBoundingClientRect();
            actions.current.openMenu(entry, { x: r.left, y: r.bottom });
          }}
        >
          ⋯
        </button>
      ) : null}
      {deletable && state.confirmingDelete ? (
        <button
          type="button"
          className="vq-tree-confirm"
          onClick={(e) => {
            e.stopPropagation();
            actions.current.confirmDelete(entry);
          }}
        >
          trash?
        </button>
      ) : deletable && hot ? (
        <button
          type="button"
          className="vq-tree-action"
          aria-label={"Delete " + name}
          onClick={(e) => {
            e.stopPropagation();
            actions.current.askDelete(entry);
          }}
        >
          ×
        </button>
      ) : null}
    </>
  );
}

function sameRow(a: RowProps, b: RowProps): boolean {
  return (
    a.entry === b.entry &&
    a.depth === b.depth &&
    a.state.expanded === b.state.expanded &&
    a.state.selected === b.state.selected &&
    a.state.dropTarget === b.state.dropTarget &&
    a.state.editing === b.state.editing &&
    a.state.confirmingDelete === b.state.confirmingDelete
  );
}
