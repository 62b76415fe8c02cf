// One folder of the vault as a lazily loaded, sortable tree: files open,
// folders expand, and entries are created, renamed, moved by drag and drop
// and trashed through the core's file methods. The tree keeps only the
// listings it has loaded and refreshes them from "fs/changed".
import { memo, useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import type { TreeEntry } from "../bridge/coreMethods";
import { onNotification, sendRequest } from "../bridge/requests";
import { Menu, MenuItem, afterMenuClosed, type MenuAnchor } from "../ui/Menu";
import type { CreateRequest } from "./createRequest";
import { TREE_PATH_TYPE, draggedPath, setDraggedPath } from "./dragPath";
import { announceChange, onLocalChange } from "./localChanges";
import {
  canDelete,
  canDropInto,
  displayName,
  entryNameFromTyped,
  hiddenNames,
  isManagedPath,
  isSameOrInside,
  lastComponent,
  parentOf,
  refreshTarget,
  renameTarget,
  rewritePrefix,
  sameListing,
} from "./treeRules";
import { sortEntries, type FileTreeSort } from "./treeSort";
import { WINDOWING_THRESHOLD, WindowedRows } from "./WindowedRows";
import "./fileTree.css";

function TreeRows({ rows }: { rows: React.ReactNode[] }) {
  return rows.length > WINDOWING_THRESHOLD ? <WindowedRows rows={rows} /> : <>{rows}</>;
}

export interface FileTreeProps {
  root: string;
  defaultOpen?: boolean;
  sidebarOmittedNames?: readonly string[];
  rootOmittedNames?: readonly string[];
  sort?: FileTreeSort;
  selectedPath?: string | null;
  createRequest?: CreateRequest | null;
  emptyMessage?: string;
  onOpenFile: (path: string) => void;
  onPathChanged?: (from: string, to: string) => void;
  onCreated?: (path: string, kind: "file" | "dir") => void;
  onActiveDirChange?: (path: string | null) => void;
  onPromote?: (entry: TreeEntry) => void;
  onDragEntryChange?: (entry: TreeEntry | null) => void;
}

type Listings = ReadonlyMap<string, TreeEntry[]>;

interface RowState {
  expanded: boolean;
  selected: boolean;
  dropTarget: boolean;
  editing: boolean;
  confirmingDelete: boolean;
}

// What rows call back into; one stable object whose methods read the tree's
// latest state, so unchanged rows are not redrawn.
interface RowActions {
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

export function FileTree(props: FileTreeProps) {
  const { root, sort = "name-asc", selectedPath = null, createRequest = null, emptyMessage } = props;
  const [open, setOpen] = useState(props.defaultOpen ?? true);
  const [listings, setListings] = useState<Listings>(new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [activeDir, setActiveDirState] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [creating, setCreating] = useState<{ dir: string; kind: "file" | "dir" } | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ entry: TreeEntry; anchor: MenuAnchor } | null>(null);
  const [menuConfirm, setMenuConfirm] = useState(false);
  const [dropTarget, setDropTarget] = useState<string | null>(null);

  const live = useRef({ props, listings, activeDir, expanded, editing });
  live.current = { props, listings, activeDir, expanded, editing };
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const setActiveDir = useCallback((dir: string | null) => {
    setActiveDirState(dir);
    live.current.props.onActiveDirChange?.(dir);
  }, []);

  const load = useCallback(
    (folder: string): Promise<void> => {
      const { sidebarOmittedNames, rootOmittedNames } = live.current.props;
      const hidden = hiddenNames(folder, root, sidebarOmittedNames, rootOmittedNames);
      const store = (entries: TreeEntry[]) => {
        if (!mounted.current) return;
        setListings((current) => {
          if (sameListing(current.get(folder), entries)) return current;
          return new Map(current).set(folder, entries);
        });
      };
      return sendRequest("fs/tree", { path: folder }).then(
        (r) => store((Array.isArray(r?.entries) ? r.entries : []).filter((e) => !hidden.has(e.name))),
        () => store([]),
      );
    },
    [root],
  );

  // A new root starts afresh.
  useEffect(() => {
    setListings(new Map());
    setExpanded(new Set());
    setActiveDirState(null);
    setEditing(null);
    setCreating(null);
    setConfirming(null);
    setMenu(null);
  }, [root]);

  useEffect(() => {
    if (open) void load(root);
  }, [open, root, load]);

  useEffect(() => {
    const changed = (path: string) => {
      const folder = refreshTarget(root, path, new Set(live.current.listings.keys()));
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
  }, [root, open, load]);

  // Reloads a folder this tree shows; others are left to their own trees.
  const reloadShown = useCallback(
    (folder: string) => {
      if (folder === root || live.current.listings.has(folder)) void load(folder);
    },
    [root, load],
  );

  const expand = useCallback(
    (folder: string) => {
      if (folder !== root) setExpanded((s) => (s.has(folder) ? s : new Set(s).add(folder)));
      if (!live.current.listings.has(folder)) void load(folder);
    },
    [root, load],
  );

  const startCreate = useCallback(
    (dir: string | null, kind: "file" | "dir") => {
      const target = dir ?? live.current.activeDir ?? root;
      setOpen(true);
      expand(target);
      setCreating({ dir: target, kind });
    },
    [root, expand],
  );

  const handledRequest = useRef<number | null>(null);
  useEffect(() => {
    if (!createRequest || createRequest.id === handledRequest.current) return;
    handledRequest.current = createRequest.id;
    startCreate(createRequest.dir, createRequest.kind);
  }, [createRequest, startCreate]);

  const followMove = useCallback(
    (from: string, to: string) => {
      const dir = live.current.activeDir;
      if (dir !== null && isSameOrInside(dir, from)) setActiveDir(rewritePrefix(dir, from, to));
      setExpanded((s) => new Set([...s].map((p) => rewritePrefix(p, from, to))));
      live.current.props.onPathChanged?.(from, to);
    },
    [setActiveDir],
  );

  const commitCreate = useCallback(
    (dir: string, kind: "file" | "dir", text: string) => {
      setCreating(null);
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
    [expand, load],
  );

  const remove = useCallback(
    (entry: TreeEntry) => {
      setConfirming(null);
      if (!canDelete(entry)) return;
      sendRequest("fs/delete", { path: entry.path }).then(
        () => {
          reloadShown(parentOf(entry.path));
          const dir = live.current.activeDir;
          if (dir !== null && isSameOrInside(dir, entry.path)) setActiveDir(null);
        },
        () => {},
      );
    },
    [reloadShown, setActiveDir],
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

  const clearDrag = useCallback(() => {
    setDraggedPath(null);
    setDropTarget(null);
    live.current.props.onDragEntryChange?.(null);
  }, []);

  const actions = useRef<RowActions>(null as unknown as RowActions);
  actions.current = {
    click(entry) {
      if (entry.kind === "dir") {
        if (live.current.expanded.has(entry.path)) {
          setExpanded((s) => {
            const next = new Set(s);
            next.delete(entry.path);
            return next;
          });
        } else expand(entry.path);
        setActiveDir(entry.path);
      } else live.current.props.onOpenFile(entry.path);
    },
    doubleClick(entry) {
      if (entry.kind === "dir" && isManagedPath(entry.path)) return;
      setEditing(entry.path);
    },
    openMenu(entry, anchor) {
      setMenuConfirm(false);
      setMenu({ entry, anchor });
    },
    askDelete(entry) {
      setConfirming(entry.path);
    },
    confirmDelete(entry) {
      remove(entry);
    },
    leave(entry) {
      setConfirming((c) => (c === entry.path ? null : c));
    },
    commitRename(entry, text) {
      setEditing(null);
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
    cancelRename() {
      setEditing(null);
    },
    dragStart(entry, event) {
      event.dataTransfer.setData(TREE_PATH_TYPE, entry.path);
      event.dataTransfer.effectAllowed = "move";
      setDraggedPath(entry.path);
      live.current.props.onDragEntryChange?.(entry);
    },
    dragEnd() {
      clearDrag();
    },
    dragOver(folder, event) {
      if (!event.dataTransfer.types.includes(TREE_PATH_TYPE)) return;
      event.stopPropagation();
      const source = draggedPath();
      if (source !== null && !canDropInto(source, folder)) {
        setDropTarget((t) => (t === folder ? null : t));
        return;
      }
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      setDropTarget(folder);
    },
    dragLeave(folder, event) {
      const into = event.relatedTarget as Node | null;
      if (into && (event.currentTarget as Node).contains(into)) return;
      setDropTarget((t) => (t === folder ? null : t));
    },
    drop(folder, event) {
      event.stopPropagation();
      const from = event.dataTransfer.getData(TREE_PATH_TYPE);
      setDropTarget(null);
      if (!from) return;
      event.preventDefault();
      moveInto(from, folder);
      clearDrag();
    },
    hasMenu(entry) {
      if (isManagedPath(entry.path)) return false;
      return entry.kind === "dir" || !!live.current.props.onPromote;
    },
  };

  const closeMenu = () => {
    setMenu(null);
    setMenuConfirm(false);
  };

  const sortCache = useRef(new WeakMap<TreeEntry[], { sort: FileTreeSort; sorted: TreeEntry[] }>());
  const sorted = useCallback(
    (entries: TreeEntry[]) => {
      const hit = sortCache.current.get(entries);
      if (hit && hit.sort === sort) return hit.sorted;
      const result = sortEntries(entries, sort);
      sortCache.current.set(entries, { sort, sorted: result });
      return result;
    },
    [sort],
  );

  const renderFolder = (folder: string, depth: number): React.ReactNode[] => {
    const rows: React.ReactNode[] = [];
    if (creating && creating.dir === folder)
      rows.push(
        <CreateInput
          key={"create:" + folder}
          depth={depth}
          kind={creating.kind}
          onCommit={(text) => commitCreate(folder, creating.kind, text)}
          onCancel={() => setCreating(null)}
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
            dropTarget: entry.path === dropTarget,
            editing: entry.path === editing,
            confirmingDelete: entry.path === confirming,
          }}
        />,
      );
      if (isExpanded) rows.push(...renderFolder(entry.path, depth + 1));
    }
    return rows;
  };

  const menuEntry = menu?.entry;
  return (
    <div
      className={"vq-tree" + (dropTarget === root ? " is-drop-root" : "")}
      role="tree"
      onDragOver={(e) => actions.current.dragOver(root, e)}
      onDragLeave={(e) => actions.current.dragLeave(root, e)}
      onDrop={(e) => actions.current.drop(root, e)}
    >
      {open ? <TreeRows rows={renderFolder(root, 0)} /> : null}
      <Menu anchor={menu?.anchor ?? null} onClose={closeMenu} label={menuEntry ? displayName(menuEntry) : undefined}>
        {menuEntry ? (
          <>
            {props.onPromote ? (
              <MenuItem
                onSelect={() => {
                  closeMenu();
                  props.onPromote?.(menuEntry);
                }}
              >
                Move to Library
              </MenuItem>
            ) : null}
            {menuEntry.kind === "dir"
              ? (["file", "dir"] as const).map((kind) => (
                  <MenuItem
                    key={kind}
                    onSelect={() => {
                      closeMenu();
                      afterMenuClosed(() => startCreate(menuEntry.path, kind));
                    }}
                  >
                    {kind === "file" ? "New file" : "New folder"}
                  </MenuItem>
                ))
              : null}
            <MenuItem
              onSelect={() => {
                closeMenu();
                afterMenuClosed(() => setEditing(menuEntry.path));
              }}
            >
              Rename
            </MenuItem>
            {canDelete(menuEntry) ? (
              <MenuItem
                danger
                onSelect={() => {
                  if (!menuConfirm) return setMenuConfirm(true);
                  closeMenu();
                  remove(menuEntry);
                }}
              >
                {menuConfirm ? "Confirm delete" : "Delete to Trash"}
              </MenuItem>
            ) : null}
          </>
        ) : null}
      </Menu>
    </div>
  );
}

// Icons drawn by the stylesheet: a row stays a handful of elements.
function FolderIcon({ accent }: { accent: boolean }) {
  return <span className={"vq-tree-icon is-folder" + (accent ? " is-accent" : "")} aria-hidden="true" />;
}

function FileIcon({ accent }: { accent: boolean }) {
  return <span className={"vq-tree-icon is-file" + (accent ? " is-accent" : "")} aria-hidden="true" />;
}

const TreeRow = memo(function TreeRow({
  entry,
  depth,
  state,
  actions,
}: {
  entry: TreeEntry;
  depth: number;
  state: RowState;
  actions: MutableRefObject<RowActions>;
}) {
  const a = actions.current;
  // The row's buttons exist only while it is hovered or focused.
  const [hot, setHot] = useState(false);
  const managed = isManagedPath(entry.path);
  const isDir = entry.kind === "dir";
  const tinted = managed || (isDir && entry.name === ".tavolen" && state.expanded);
  const name = displayName(entry);
  const hasMenu = a.hasMenu(entry);
  const deletable = !hasMenu && canDelete(entry);
  const className =
    "vq-tree-row" +
    (tinted ? " is-managed" : "") +
    (state.selected ? " is-selected" : "") +
    (state.dropTarget ? " is-drop" : "") +
    (state.editing ? " is-editing" : "");
  const folderHandlers = isDir
    ? {
        onDragOver: (e: React.DragEvent) => actions.current.dragOver(entry.path, e),
        onDragLeave: (e: React.DragEvent) => actions.current.dragLeave(entry.path, e),
        onDrop: (e: React.DragEvent) => actions.current.drop(entry.path, e),
      }
    : {};
  return (
    <div
      className={className}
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
        if (!hasMenu) return;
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
      {...folderHandlers}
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
      {hot && hasMenu && !state.editing ? (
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
      {deletable && !state.editing && (hot || state.confirmingDelete) ? (
        state.confirmingDelete ? (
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
        ) : (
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
        )
      ) : null}
    </div>
  );
}, sameRow);

function sameRow(
  a: { entry: TreeEntry; depth: number; state: RowState },
  b: { entry: TreeEntry; depth: number; state: RowState },
): boolean {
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

// An inline name field: Enter commits, Escape cancels, leaving it commits
// (a create input only when it holds text). It finishes once.
export function NameInput({
  initial = "",
  placeholder,
  onCommit,
  onCancel,
  commitOnEmptyBlur = false,
  className = "vq-tree-input",
}: {
  initial?: string;
  placeholder: string;
  onCommit: (text: string) => void;
  onCancel: () => void;
  commitOnEmptyBlur?: boolean;
  className?: string;
}) {
  const [text, setText] = useState(initial);
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(text);
    else onCancel();
  };
  return (
    <input
      className={className}
      autoFocus
      value={text}
      placeholder={placeholder}
      aria-label={placeholder || "Name"}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onFocus={(e) => {
        // A file's name is selected without its extension.
        const dot = e.currentTarget.value.lastIndexOf(".");
        e.currentTarget.setSelectionRange(0, dot > 0 ? dot : e.currentTarget.value.length);
      }}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") finish(false);
      }}
      onBlur={() => {
        // The window losing the focus (another application, the desktop)
        // is not the user leaving the field.
        if (!document.hasFocus()) return;
        finish(commitOnEmptyBlur || text.trim() !== "");
      }}
    />
  );
}

function CreateInput({
  depth,
  kind,
  onCommit,
  onCancel,
}: {
  depth: number;
  kind: "file" | "dir";
  onCommit: (text: string) => void;
  onCancel: () => void;
}) {
  return (
    <div className="vq-tree-row vq-tree-create" style={{ paddingLeft: 6 + depth * 10 }}>
      <span className="vq-tree-gap" />
      {kind === "dir" ? <FolderIcon accent={false} /> : <FileIcon accent={false} />}
      <NameInput
        placeholder={kind === "dir" ? "folder name" : "file name (.md)"}
        onCommit={onCommit}
        onCancel={onCancel}
      />
    </div>
  );
}
