// The file tree's state as one value changed by a pure reducer: the listings
// it has loaded, the folders it shows open, and what the user is doing (a
// name being edited or typed, a delete being confirmed, the open menu, the
// folder a drag hovers).
import type { TreeEntry } from "../bridge/coreMethods";
import type { MenuAnchor } from "../ui/Menu";
import { rewritePrefix, sameListing } from "./treeRules";

export interface TreeCreate {
  dir: string;
  kind: "file" | "dir";
}

export interface TreeMenu {
  entry: TreeEntry;
  anchor: MenuAnchor;
}

export interface TreeState {
  open: boolean;
  listings: ReadonlyMap<string, TreeEntry[]>;
  expanded: ReadonlySet<string>;
  activeDir: string | null;
  editing: string | null;
  creating: TreeCreate | null;
  confirming: string | null;
  menu: TreeMenu | null;
  // The menu's delete item asks once before it deletes.
  menuConfirm: boolean;
  dropTarget: string | null;
}

export type TreeAction =
  | { type: "reset" }
  | { type: "show" }
  | { type: "listed"; folder: string; entries: TreeEntry[] }
  | { type: "expand"; folder: string }
  | { type: "collapse"; folder: string }
  | { type: "activeDir"; dir: string | null }
  | { type: "moved"; from: string; to: string }
  | { type: "edit"; path: string | null }
  | { type: "create"; create: TreeCreate | null }
  | { type: "confirm"; path: string | null }
  // The pointer left a row: its pending delete question goes.
  | { type: "leave"; path: string }
  | { type: "menu"; menu: TreeMenu | null }
  | { type: "menuConfirm" }
  | { type: "dropTarget"; folder: string | null }
  // A drag left a folder: it is no longer the target, unless another took over.
  | { type: "dropLeave"; folder: string };

export function initialTreeState(open: boolean): TreeState {
  return {
    open,
    listings: new Map(),
    expanded: new Set(),
    activeDir: null,
    editing: null,
    creating: null,
    confirming: null,
    menu: null,
    menuConfirm: false,
    dropTarget: null,
  };
}

export function treeReducer(state: TreeState, action: TreeAction): TreeState {
  switch (action.type) {
    case "reset":
      // A new root starts afresh; whether the tree is open stays.
      return { ...initialTreeState(state.open), dropTarget: state.dropTarget, menuConfirm: state.menuConfirm };
    case "show":
      return state.open ? state : { ...state, open: true };
    case "listed":
      return sameListing(state.listings.get(action.folder), action.entries)
        ? state
        : { ...state, listings: new Map(state.listings).set(action.folder, action.entries) };
    case "expand":
      return state.expanded.has(action.folder)
        ? state
        : { ...state, expanded: new Set(state.expanded).add(action.folder) };
    case "collapse":
      return collapse(state, action.folder);
    case "activeDir":
      return state.activeDir === action.dir ? state : { ...state, activeDir: action.dir };
    case "moved":
      return { ...state, expanded: new Set([...state.expanded].map((p) => rewritePrefix(p, action.from, action.to))) };
    default:
      return interaction(state, action);
  }
}

function collapse(state: TreeState, folder: string): TreeState {
  if (!state.expanded.has(folder)) return state;
  const expanded = new Set(state.expanded);
  expanded.delete(folder);
  return { ...state, expanded };
}

// What the user is in the middle of.
function interaction(state: TreeState, action: TreeAction): TreeState {
  switch (action.type) {
    case "edit":
      return { ...state, editing: action.path };
    case "create":
      return { ...state, creating: action.create };
    case "confirm":
      return { ...state, confirming: action.path };
    case "leave":
      return state.confirming === action.path ? { ...state, confirming: null } : state;
    case "menu":
      return { ...state, menu: action.menu, menuConfirm: false };
    case "menuConfirm":
      return { ...state, menuConfirm: true };
    case "dropTarget":
      return state.dropTarget === action.folder ? state : { ...state, dropTarget: action.folder };
    case "dropLeave":
      return state.dropTarget === action.folder ? { ...state, dropTarget: null } : state;
    default:
      return state;
  }
}
