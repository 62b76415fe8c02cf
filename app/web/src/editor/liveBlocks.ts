// Blocks far from the view are neither laid out nor painted
// (`content-visibility: auto` in editor.css), which keeps a keystroke in a
// long document to the work of the blocks on screen. An engine lays out a
// skipped block that the selection enters only at its next frame, though:
// a caret put into a block just created or moved (or into a far one) is
// moved by WebKit to the next laid-out place at once, and a key typed before
// that frame lands elsewhere in Chromium. The top-level blocks that hold the
// selection are therefore marked live (always laid out), and laid out before
// the selection is put into them and before any edit reaches them. So are
// the sections holding them (sections.ts).

import { holdsTops, isSection, nextElement, previousElement, SECTION, topOf } from "./sections";

const LIVE = "vq-block--live";

// The top-level block holding `node` with its section: both must be laid out.
function liveFor(node: Node, page: HTMLElement): HTMLElement[] {
  const top = topOf(node, page);
  // Text directly in a section (see caretIntoBlock).
  if (!top) return isSection(node.parentNode) && node.parentNode.parentNode === page ? [node.parentNode] : [];
  const section = top.parentNode;
  if (isSection(section)) return top.classList.contains("vq-block") ? [section, top] : [section];
  // A section itself, or a block directly on the page.
  return top.classList.contains("vq-block") || top.classList.contains(SECTION) ? [top] : [];
}

// Makes the top-level blocks holding `nodes` (and their sections) the page's
// live elements; true when any was not live yet.
export function keepLive(page: HTMLElement, nodes: Node[]): boolean {
  const wanted: HTMLElement[] = [];
  for (const node of nodes) {
    for (const element of liveFor(node, page)) if (!wanted.includes(element)) wanted.push(element);
  }
  // Found by class, not by selector: this runs on every key, and a selector
  // query walks the whole page matching every element of every block.
  const live = Array.from(page.getElementsByClassName(LIVE)).filter(
    (element): element is HTMLElement => element instanceof HTMLElement && holdsTops(element.parentNode, page),
  );
  if (live.length === wanted.length && wanted.every((element) => live.includes(element))) return false;
  for (const element of live) if (!wanted.includes(element)) element.classList.remove(LIVE);
  const added = wanted.filter((element) => !element.classList.contains(LIVE));
  for (const element of added) element.classList.add(LIVE);
  // Reading a size lays the blocks out now rather than at the next frame.
  if (added.length) void added[added.length - 1].offsetHeight;
  return added.length > 0;
}

// Keeps the blocks of `range` live (none when there is no range), and the
// sections of the blocks beside it: Backspace or Delete at a section's edge
// joins the block across it, and an engine edits a section it has not laid
// out as one piece (Chromium removes all of it).
export function keepRangeLive(page: HTMLElement, range: Range | null): boolean {
  if (!range) return keepLive(page, []);
  const first = edgeTop(page, range.startContainer, range.startOffset, false);
  const last = edgeTop(page, range.endContainer, range.endOffset, true);
  const before = first && !isSection(first) ? previousElement(first) : null;
  const after = last && !isSection(last) ? nextElement(last) : null;
  const beside = [before, after].filter((top) => isSection(top?.parentNode ?? null)).map((top) => top!.parentNode!);
  const edges = [first ?? range.startContainer, last ?? range.endContainer];
  return keepLive(page, [...edges, ...beside]);
}

// The top-level element at a range's start or end; for a place between
// top-level elements (all of the page selected, say), the first or last
// block inside the range, which an engine must have laid out to edit there.
function edgeTop(page: HTMLElement, container: Node, offset: number, end: boolean): Element | null {
  if (!holdsTops(container, page)) return topOf(container, page);
  const node = container.childNodes[end ? offset - 1 : offset] ?? null;
  if (isSection(node)) return (end ? node.lastElementChild : node.firstElementChild) ?? node;
  return node instanceof Element ? node : null;
}

// Sets the selection again where it is. WebKit edits at the place it worked
// out when the selection was set: for a selection set in a section not laid
// out then, a place elsewhere (Backspace there removed another block), even
// though the selection still reports where it was set.
export function settleSelection(): void {
  const selection = window.getSelection();
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection ?? {};
  if (selection && anchorNode && focusNode)
    selection.setBaseAndExtent(anchorNode, anchorOffset ?? 0, focusNode, focusOffset ?? 0);
}
