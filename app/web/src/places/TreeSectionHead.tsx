import { useState } from "react";
import { FILE_TREE_SORTS, type FileTreeSort } from "../files/treeSort";
import { Menu, MenuItem, afterMenuClosed } from "../ui/Menu";

interface TreeSectionHeadProps {
  label: string;
  // The add button's name ("Add to library").
  addLabel: string;
  addDisabled?: boolean;
  sort: FileTreeSort;
  onSort: (sort: FileTreeSort) => void;
  onCreate: (kind: "file" | "dir") => void;
  // Entries of the add menu after "New file" and "New folder".
  moreToAdd?: { label: string; onSelect: () => void }[];
}

// The head of a file tree in the sidebar (a space's library, the vault):
// its name, a menu of sort orders and a menu of what to add.
export function TreeSectionHead({
  label,
  addLabel,
  addDisabled,
  sort,
  onSort,
  onCreate,
  moreToAdd = [],
}: TreeSectionHeadProps) {
  const [sortMenu, setSortMenu] = useState<HTMLElement | null>(null);
  const [addMenu, setAddMenu] = useState<HTMLElement | null>(null);
  // What the add menu starts runs once the menu has closed, so focus can go to it.
  const addThen = (action: () => void) => {
    setAddMenu(null);
    afterMenuClosed(action);
  };
  return (
    <>
      <div className="vq-section-head">
        <span className="vq-section-label">{label}</span>
        <span className="vq-section-head__spacer" />
        <button
          type="button"
          className="vq-tree-action is-visible"
          title="Sort files"
          aria-label="Sort files"
          onClick={(e) => setSortMenu(e.currentTarget)}
        >
          ⇅
        </button>
        <button
          type="button"
          className="vq-tree-action is-visible"
          title={addLabel}
          aria-label={addLabel}
          disabled={addDisabled}
          onClick={(e) => setAddMenu(e.currentTarget)}
        >
          +
        </button>
      </div>
      <Menu anchor={sortMenu} onClose={() => setSortMenu(null)} label="Sort files">
        {FILE_TREE_SORTS.map((o) => (
          <MenuItem
            key={o.key}
            checked={o.key === sort}
            onSelect={() => {
              setSortMenu(null);
              onSort(o.key);
            }}
          >
            {o.label}
          </MenuItem>
        ))}
      </Menu>
      <Menu anchor={addMenu} onClose={() => setAddMenu(null)} label={addLabel}>
        {(["file", "dir"] as const).map((kind) => (
          <MenuItem key={kind} onSelect={() => addThen(() => onCreate(kind))}>
            {kind === "file" ? "New file" : "New folder"}
          </MenuItem>
        ))}
        {moreToAdd.map((item) => (
          <MenuItem key={item.label} onSelect={() => addThen(item.onSelect)}>
            {item.label}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}
