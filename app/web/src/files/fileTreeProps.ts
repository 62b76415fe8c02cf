// What a file tree is given and reports.
import type { TreeEntry } from "../bridge/coreMethods";
import type { CreateRequest } from "./createRequest";
import type { TreeState } from "./treeReducer";
import type { FileTreeSort } from "./treeSort";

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

// The tree's latest state and props, read by callbacks that stay the same
// object from one drawing to the next.
export interface TreeLive {
  state: TreeState;
  props: FileTreeProps;
}
