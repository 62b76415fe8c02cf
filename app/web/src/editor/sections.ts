// The page's top-level blocks are grouped into sections of a few dozen.
// Sections far from the view are skipped whole (`content-visibility: auto`
// in editor.css), so a keystroke's style, layout and paint walk a few dozen
// sections and the blocks of the ones on screen rather than every block of
// a long document. A section is view only: it is no block, is never read
// back, and the blocks' order across sections is the document's order.
// Edits may leave a block directly on the page, an empty section or a large
// one; every walk of the page accepts that, and `regroup` tidies it up when
// the page is idle.

export const SECTION = "vq-section";
// Blocks per section as rendered; `regroup` splits a section past twice this.
export const SECTION_BLOCKS = 32;

export function isSection(node: Node | null): node is HTMLElement {
  return node instanceof HTMLElement && node.classList.contains(SECTION);
}

function isBlock(node: Node | null): node is HTMLElement {
  return node instanceof HTMLElement && node.classList.contains("vq-block");
}

// Whether `node` holds top-level elements: the page or one of its sections.
export function holdsTops(node: Node | null, page: HTMLElement): boolean {
  return node === page || (isSection(node) && node.parentNode === page);
}

// The top-level element (a child of the page or of one of its sections)
// holding `node`, or a section when `node` is one.
export function topOf(node: Node | null, page: HTMLElement): HTMLElement | null {
  let at: Node | null = node;
  while (at && at !== page && !holdsTops(at.parentNode, page)) at = at.parentNode;
  return at instanceof HTMLElement && at !== page ? at : null;
}

// The top-level block holding `node`.
export function topBlockOf(node: Node | null, page: HTMLElement): HTMLElement | null {
  const top = topOf(node, page);
  return isBlock(top) ? top : null;
}

// The page's top-level nodes in order, sections stepped through.
export function topNodes(page: HTMLElement): Node[] {
  // Indexed loops: each commit gathers the thousands of top-level nodes of
  // a long document, and spreading or iterating node lists costs more.
  const nodes: Node[] = [];
  const children = page.childNodes;
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    if (!isSection(child)) {
      nodes.push(child);
      continue;
    }
    const inner = child.childNodes;
    for (let j = 0; j < inner.length; j++) nodes.push(inner[j]);
  }
  return nodes;
}

// The page's top-level blocks in order.
export function topBlocks(page: HTMLElement): HTMLElement[] {
  return topNodes(page).filter(isBlock);
}

// The element before `element` among its siblings, or for the first of a
// section the last element of the sections before it.
export function previousElement(element: Element): Element | null {
  if (element.previousElementSibling) return element.previousElementSibling;
  const parent = element.parentElement;
  if (!isSection(parent)) return null;
  for (let at = parent.previousElementSibling; at; at = at.previousElementSibling) {
    if (!isSection(at)) return at;
    if (at.lastElementChild) return at.lastElementChild;
  }
  return null;
}

// The element after `element`, stepping across sections as above.
export function nextElement(element: Element): Element | null {
  if (element.nextElementSibling) return element.nextElementSibling;
  const parent = element.parentElement;
  if (!isSection(parent)) return null;
  for (let at = parent.nextElementSibling; at; at = at.nextElementSibling) {
    if (!isSection(at)) return at;
    if (at.firstElementChild) return at.firstElementChild;
  }
  return null;
}

function newSection(blocks: Node[]): HTMLElement {
  const section = document.createElement("div");
  section.className = SECTION;
  section.append(...blocks);
  sizeHint(section);
  return section;
}

// The size a section never laid out takes (editor.css) is estimated from
// its number of blocks.
function sizeHint(section: HTMLElement): void {
  section.style.setProperty("--vq-section-blocks", String(section.childElementCount));
}

// Appends blocks at the end of the page, filling its last section first.
export function appendGrouped(page: HTMLElement, blocks: HTMLElement[]): void {
  let at = 0;
  const last = page.lastChild;
  if (isSection(last) && last.childElementCount < SECTION_BLOCKS) {
    at = SECTION_BLOCKS - last.childElementCount;
    last.append(...blocks.slice(0, at));
    sizeHint(last);
  }
  const sections: HTMLElement[] = [];
  for (; at < blocks.length; at += SECTION_BLOCKS) sections.push(newSection(blocks.slice(at, at + SECTION_BLOCKS)));
  page.append(...sections);
}

// What `regroup` must leave in place: nodes the selection touches, whose
// move would lose or shift it.
type Pinned = (node: Node) => boolean;

// Tidies the sections after edits: blocks left on the page join a section,
// empty sections go, large ones are split and small neighbours merged. Nodes
// holding the selection stay where they are (their turn comes once the
// selection has left). True when anything moved.
export function regroup(page: HTMLElement, pinned: Pinned): boolean {
  let moved = false;
  for (const child of Array.from(page.childNodes)) {
    if (!child.parentNode) continue;
    if (isSection(child)) moved = tidySection(child, pinned) || moved;
    else if (isBlock(child) && !pinned(child)) moved = adoptLoose(child) || moved;
  }
  return moved;
}

// A block directly on the page joins the section before it, else the one
// after it, else a new one.
function adoptLoose(block: HTMLElement): boolean {
  const before = block.previousSibling;
  const after = block.nextSibling;
  let section: HTMLElement;
  if (isSection(before) && before.childElementCount < SECTION_BLOCKS) {
    section = before;
    section.append(block);
  } else if (isSection(after) && after.childElementCount < SECTION_BLOCKS) {
    section = after;
    section.prepend(block);
  } else {
    section = newSection([]);
    block.before(section);
    section.append(block);
  }
  sizeHint(section);
  return true;
}

function tidySection(section: HTMLElement, pinned: Pinned): boolean {
  if (!section.firstChild) {
    if (pinned(section)) return false;
    section.remove();
    return true;
  }
  if (section.childElementCount > 2 * SECTION_BLOCKS) return split(section, pinned);
  const next = section.nextSibling;
  if (
    isSection(next) &&
    section.childElementCount + next.childElementCount <= SECTION_BLOCKS &&
    !pinned(section) &&
    !pinned(next)
  ) {
    section.append(...next.childNodes);
    next.remove();
    sizeHint(section);
    return true;
  }
  return false;
}

// Splits a large section into runs of SECTION_BLOCKS; the runs the
// selection touches stay in it, the others move to new sections beside it.
function split(section: HTMLElement, pinned: Pinned): boolean {
  const nodes = Array.from(section.childNodes);
  const runs: Node[][] = [];
  for (let at = 0; at < nodes.length; at += SECTION_BLOCKS) runs.push(nodes.slice(at, at + SECTION_BLOCKS));
  const touched = runs.map((run) => run.some(pinned));
  const first = touched.indexOf(true);
  const keepFrom = first < 0 ? 0 : first;
  const keepTo = first < 0 ? 0 : touched.lastIndexOf(true);
  section.before(...runs.slice(0, keepFrom).map(newSection));
  section.after(...runs.slice(keepTo + 1).map(newSection));
  sizeHint(section);
  return true;
}
