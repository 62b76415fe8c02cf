// A click on a block that had not been laid out yet (blocks far from the
// view skip layout, see liveBlocks.ts; an editor just shown has had no
// frame) leaves WebKit's caret on the block itself, before its content
// area, so what is typed next would go to the start of the text, not where
// the click was. Once the click is in, the block is laid out and the caret
// is put where the click points: at the character under it, or at the end
// of the text when the click was beside or below it, at its start when
// above it.
import { keepLive } from "./liveBlocks";
import { textAreaOf } from "./strayText";

// Puts a caret that a click left on a text block itself into its content
// area, where the click points; false when the caret was elsewhere.
export function placeCaretWhereClicked(page: HTMLElement, event: MouseEvent): boolean {
  const selection = window.getSelection();
  if (!selection || !selection.isCollapsed) return false;
  const anchor = selection.anchorNode;
  if (!(anchor instanceof HTMLElement) || !anchor.classList.contains("vq-block") || !page.contains(anchor))
    return false;
  const area = textAreaOf(anchor);
  if (!area) return false;
  keepLive(page, [anchor]);
  const point = pointIn(area, event.clientX, event.clientY);
  selection.collapse(point.node, point.offset);
  return true;
}

function pointIn(area: HTMLElement, x: number, y: number): { node: Node; offset: number } {
  const box = area.getBoundingClientRect();
  if (y < box.top) return { node: area, offset: 0 };
  if (y <= box.bottom) {
    const range = document.caretRangeFromPoint?.(x, y);
    if (range && area.contains(range.startContainer)) return { node: range.startContainer, offset: range.startOffset };
  }
  return endOf(area);
}

// After the last child, before a line break an empty area keeps.
function endOf(area: HTMLElement): { node: Node; offset: number } {
  const last = area.lastChild;
  return { node: area, offset: last?.nodeName === "BR" ? area.childNodes.length - 1 : area.childNodes.length };
}
