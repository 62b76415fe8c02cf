// The path of the tree entry being dragged, page-wide: a drag's data cannot
// be read before the drop, yet every tree must know while dragging over it
// whether the drop would be a move.
export const TREE_PATH_TYPE = "text/tavolen-path";

let dragging: string | null = null;

export function setDraggedPath(path: string | null): void {
  dragging = path;
}

export function draggedPath(): string | null {
  return dragging;
}
