// Caret positions in the page as (block, offset in its editable text), so
// they survive re-rendering, repairs and undo.

import { keepLive } from "./liveBlocks";
import { holdsTops, isSection } from "./sections";
import { contentOf, keepLine } from "./pageDom";

export interface CaretPlace {
  // Index among all block elements of the page in document order (-1: none).
  block: number;
  offset: number;
}

export function allBlocks(page: HTMLElement): HTMLElement[] {
  return Array.from(page.querySelectorAll<HTMLElement>(".vq-block"));
}

// The area of a block that holds its text: the content area or a code source.
export function editableArea(block: HTMLElement): HTMLElement | null {
  for (const child of block.children) {
    if (child.classList.contains("vq-content")) return child as HTMLElement;
  }
  return block.querySelector<HTMLElement>(":scope > pre > .vq-code-source");
}

export function selectionRange(page: HTMLElement): Range | null {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  return page.contains(range.startContainer) ? range : null;
}

// The innermost block element holding `node`.
export function blockOf(node: Node | null, page: HTMLElement): HTMLElement | null {
  let at: Node | null = node;
  while (at && at !== page) {
    if (at instanceof HTMLElement && at.classList.contains("vq-block")) return at;
    at = at.parentNode;
  }
  return null;
}

export function offsetIn(area: Node, node: Node, offset: number): number {
  const range = document.createRange();
  range.selectNodeContents(area);
  try {
    range.setEnd(node, offset);
  } catch {
    return 0;
  }
  return range.toString().length;
}

export function caretPlace(page: HTMLElement): CaretPlace {
  const range = selectionRange(page);
  if (!range) return { block: -1, offset: 0 };
  const block = blockOf(range.endContainer, page);
  if (!block) return { block: -1, offset: 0 };
  const area = editableArea(block);
  const offset = area && area.contains(range.endContainer) ? offsetIn(area, range.endContainer, range.endOffset) : 0;
  return { block: allBlocks(page).indexOf(block), offset };
}

// A DOM position `offset` characters into `area`.
export function positionAt(area: HTMLElement, offset: number): { node: Node; offset: number } {
  const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
  let left = Math.max(0, offset);
  let last: Text | null = null;
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const length = node.data.length;
    if (left <= length) return { node, offset: left };
    left -= length;
    last = node;
  }
  if (last) return { node: last, offset: last.data.length };
  return {
    node: area,
    offset: area.childNodes.length && area.lastChild?.nodeName === "BR" ? 0 : area.childNodes.length,
  };
}

export function placeCaret(area: HTMLElement, offset: number): void {
  const { node, offset: at } = positionAt(area, offset);
  const range = document.createRange();
  range.setStart(node, at);
  range.collapse(true);
  // The block is laid out first: a new or moved block would not be yet.
  const page = area.closest<HTMLElement>(".vq-editor-page");
  if (page) keepLive(page, [node]);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

export function restoreCaret(page: HTMLElement, place: CaretPlace): void {
  const blocks = allBlocks(page);
  if (place.block < 0 || !blocks.length) return;
  const block = blocks[Math.min(place.block, blocks.length - 1)];
  const area = editableArea(block);
  if (area) placeCaret(area, place.offset);
}

// The caret at the end of a block's text, where it has one.
export function placeCaretAtEnd(block: HTMLElement | undefined): void {
  const area = block ? editableArea(block) : null;
  if (area) placeCaret(area, Number.MAX_SAFE_INTEGER);
}

// WebKit moves a caret put into a section before the section's first frame
// (`content-visibility`) onto the section itself, between blocks, where a
// key would make text of no block. Such a caret goes into the text of the
// block after it (at its start), else of the block before it (at its end).
export function caretIntoBlock(page: HTMLElement, paragraph: () => HTMLElement): void {
  const selection = window.getSelection();
  const holder = selection?.isCollapsed ? selection.anchorNode : null;
  if (!selection || !holder) return;
  const section = isSection(holder) ? holder : holder.parentNode;
  if (isSection(section) && section.parentNode === page && !section.getElementsByClassName("vq-block").length)
    return strayIntoParagraph(section, paragraph());
  if (!holdsTops(holder, page)) return;
  const at = selection.anchorOffset;
  const after = holder.childNodes[at] ?? null;
  const before = at > 0 ? holder.childNodes[at - 1] : null;
  // On the page itself only a place beside a section is moved.
  if (holder === page && !isSection(after) && !isSection(before)) return;
  const next = isSection(after) ? after.firstElementChild : after;
  const previous = isSection(before) ? before.lastElementChild : before;
  const nextArea = next instanceof HTMLElement ? editableArea(next) : null;
  if (nextArea) return placeCaret(nextArea, 0);
  const previousArea = previous instanceof HTMLElement ? editableArea(previous) : null;
  if (previousArea) placeCaret(previousArea, Number.MAX_SAFE_INTEGER);
}

// Deleting every block (all selected) can leave WebKit's caret in a
// section without blocks, where what is typed is text of no block and a key
// such as Enter is not the editor's. What the section holds becomes a
// paragraph, the caret where it was.
function strayIntoParagraph(section: HTMLElement, paragraph: HTMLElement): void {
  const selection = window.getSelection()!;
  const { anchorNode, anchorOffset } = selection;
  const area = contentOf(paragraph)!;
  const nodes = Array.from(section.childNodes);
  area.replaceChildren(...(nodes.length === 1 && nodes[0].nodeName === "BR" ? [] : nodes));
  keepLine(area);
  section.replaceChildren(paragraph);
  keepLive(section.parentNode as HTMLElement, [area]);
  if (anchorNode && anchorNode !== section && area.contains(anchorNode)) selection.collapse(anchorNode, anchorOffset);
  else placeCaret(area, 0);
}
