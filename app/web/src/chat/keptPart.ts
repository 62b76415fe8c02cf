// A finished part of a long answer that streamed in is laid out, styled and
// painted on its own, and skipped while it is off screen (CSS containment,
// `.md-part[data-kept]`): otherwise every frame of a growing answer works
// over the whole of what already shows, megabytes of it.
//
// A contained box is a formatting context of its own, so the margins of its
// first and last blocks would no longer collapse through it with those of
// the parts around it, and the gaps at the cuts would grow. The part takes
// over those margins instead: the margins that collapsed through its edge
// are set to zero inside and given, collapsed into one, to the part itself,
// where they collapse with its neighbours' as they did before.

// The margins that collapse through a part's edges, and how many nested
// blocks at each edge share them.
export interface PartEdges {
  top: number;
  topDepth: number;
  bottom: number;
  bottomDepth: number;
}

type Side = "marginTop" | "marginBottom";

interface KeptStyles {
  zeroed: { element: HTMLElement; side: Side; value: string }[];
}

const kept = new WeakMap<HTMLElement, KeptStyles>();

// Whether the margin of a block's first (last) child collapses through it.
function collapsesThrough(style: CSSStyleDeclaration, top: boolean): boolean {
  if (style.display !== "block" && style.display !== "list-item") return false;
  if (style.overflowX !== "visible" || style.overflowY !== "visible") return false;
  if (style.position === "absolute" || style.position === "fixed" || style.float !== "none") return false;
  const padding = top ? style.paddingTop : style.paddingBottom;
  const border = top ? style.borderTopWidth : style.borderBottomWidth;
  if (parseFloat(padding) !== 0 || parseFloat(border) !== 0) return false;
  // A bottom margin collapses through a box only while its height is its
  // content's (blocks here have no set heights).
  return top || !(parseFloat(style.minHeight) > 0);
}

// The first (or last) element child, looking through the pieces a part is
// rendered in (shown as their contents).
function edgeChild(parent: Element, top: boolean): HTMLElement | null {
  let child = top ? parent.firstElementChild : parent.lastElementChild;
  while (child) {
    if (child instanceof HTMLElement) {
      if (!child.classList.contains("md-piece")) return child;
      const inner = edgeChild(child, top);
      if (inner) return inner;
    }
    child = top ? child.nextElementSibling : child.previousElementSibling;
  }
  return null;
}

// The blocks at one edge of a part, outermost first: its first (last) block,
// that block's first (last) child, and so on, `depth` of them.
function edgeBlocks(part: HTMLElement, top: boolean, depth: number): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (let parent: Element | null = part; out.length < depth && parent;) {
    parent = edgeChild(parent, top);
    if (parent) out.push(parent as HTMLElement);
  }
  return out;
}

// Margins that collapse together: the largest positive one plus the most
// negative one.
function collapsed(margins: number[]): number {
  return Math.max(0, ...margins) + Math.min(0, ...margins);
}

interface Edge {
  margin: number;
  depth: number;
}

// Edges already measured, by the text they are in and what their blocks are:
// blocks of the same kinds with the same attributes take the same styles, so
// most parts of a text are kept without reading any.
const measured = new WeakMap<Element, Map<string, Edge>>();
const SIGNATURE_DEPTH = 4;
const PHRASING = new Set([
  "A",
  "B",
  "BR",
  "CODE",
  "DEL",
  "EM",
  "I",
  "IMG",
  "KBD",
  "MARK",
  "S",
  "SPAN",
  "STRONG",
  "SUB",
  "SUP",
]);

function edgeSignature(part: HTMLElement, top: boolean): string {
  // The first part's top and the last part's bottom have margins of their
  // own.
  const outermost = !(top ? part.previousElementSibling : part.nextElementSibling);
  const names: string[] = [(top ? "top" : "bottom") + (outermost ? " outermost" : "")];
  for (let parent: Element | null = part, level = 0; parent && level < SIGNATURE_DEPTH; level++) {
    parent = edgeChild(parent, top);
    if (!parent) break;
    // The characters still fading in are text, whatever their opacity.
    if (parent.classList.contains("fade-char")) {
      names.push("fading");
      break;
    }
    let name = parent.tagName;
    for (const attribute of parent.attributes) name += ` ${attribute.name}=${attribute.value}`;
    names.push(name);
    // Margins do not collapse through text.
    if (PHRASING.has(parent.tagName)) break;
  }
  return names.join("|");
}

function measureEdge(part: HTMLElement, top: boolean, read: boolean): Edge | undefined {
  const text = part.parentElement;
  if (!text) return read ? readChain(edgeChain(part, top), top) : undefined;
  let known = measured.get(text);
  if (!known) measured.set(text, (known = new Map()));
  const signature = edgeSignature(part, top);
  let edge = known.get(signature);
  if (!edge && read) known.set(signature, (edge = probeEdge(part, top)));
  return edge;
}

// The margins of the blocks at one edge, outermost first, that collapse
// into one.
function readChain(chain: HTMLElement[], top: boolean): Edge {
  const margins: number[] = [];
  for (const block of chain) {
    const style = getComputedStyle(block);
    if (style.display === "inline" || style.display.startsWith("inline-") || style.display === "none") break;
    margins.push(parseFloat(top ? style.marginTop : style.marginBottom) || 0);
    if (!collapsesThrough(style, top)) break;
  }
  return { margin: collapsed(margins), depth: margins.length };
}

// Elements that would fetch what they show if copied. They are inline, and
// margins stop collapsing at the first inline element anyway.
const FETCHING = new Set(["AUDIO", "EMBED", "IFRAME", "IMG", "INPUT", "OBJECT", "PICTURE", "SOURCE", "VIDEO"]);
const LONGEST_CHAIN = 32;

// The elements at one edge of a part, outermost first, each the edge child
// of the one before.
function edgeChain(part: HTMLElement, top: boolean): HTMLElement[] {
  const chain: HTMLElement[] = [];
  for (let parent: Element = part; chain.length < LONGEST_CHAIN;) {
    const child = edgeChild(parent, top);
    if (!child || FETCHING.has(child.tagName)) break;
    chain.push(child);
    parent = child;
  }
  return chain;
}

// A copy of `element` with a stand-in before and after it where the original
// has an element sibling there, so that structural selectors (:first-child,
// :last-child) match the copy as they match the original.
function inPlace(original: Element, copy: Element): Element[] {
  const out = [copy];
  if (original.previousElementSibling) out.unshift(document.createElement("div"));
  if (original.nextElementSibling) out.push(document.createElement("div"));
  return out;
}

// Reads an edge on copies of its blocks, nested as the originals are, in a
// hidden copy of the text's box beside it: styles are worked out for the
// copies alone and nothing is laid out, where reading the part's own blocks
// would style and lay out the whole part (a contained part off screen is
// neither styled nor laid out).
function probeEdge(part: HTMLElement, top: boolean): Edge {
  const chain = edgeChain(part, top);
  const text = part.parentElement;
  if (!chain.length || !text?.parentElement) return readChain(chain, top);
  const copies = chain.map((block) => block.cloneNode(false) as HTMLElement);
  for (let i = 1; i < copies.length; i++) copies[i - 1].append(copies[i]);
  let level: Element = copies[0];
  for (let original: Element = chain[0]; original !== part;) {
    const parent = original.parentElement!;
    const copy = parent.cloneNode(false) as Element;
    copy.append(...inPlace(original, level));
    level = copy;
    original = parent;
  }
  const probe = text.cloneNode(false) as HTMLElement;
  probe.style.display = "none";
  probe.append(...inPlace(part, level));
  text.after(probe);
  try {
    return readChain(copies, top);
  } finally {
    probe.remove();
  }
}

// Reads the margins at a part's edges, as the part shows while it is not
// kept.
export function measureEdges(part: HTMLElement): PartEdges {
  return knownEdges(part, true)!;
}

// The edges of a part measured before in the same text, or with `read`,
// measured now; undefined when they are new and not to be read.
export function knownEdges(part: HTMLElement, read = false): PartEdges | undefined {
  const top = measureEdge(part, true, read);
  const bottom = measureEdge(part, false, read);
  if (!top || !bottom) return undefined;
  return { top: top.margin, topDepth: top.depth, bottom: bottom.margin, bottomDepth: bottom.depth };
}

function takeOver(part: HTMLElement, top: boolean, depth: number, record: KeptStyles): void {
  const side: Side = top ? "marginTop" : "marginBottom";
  for (const element of edgeBlocks(part, top, depth)) {
    record.zeroed.push({ element, side, value: element.style[side] });
    element.style[side] = "0px";
  }
}

// Contains a finished part whose edges were measured; called again after
// its content was rendered again.
export function keepPart(part: HTMLElement, edges: PartEdges): void {
  releasePart(part);
  const record: KeptStyles = { zeroed: [] };
  kept.set(part, record);
  takeOver(part, true, edges.topDepth, record);
  takeOver(part, false, edges.bottomDepth, record);
  part.style.marginTop = edges.top + "px";
  part.style.marginBottom = edges.bottom + "px";
  part.dataset.kept = "";
}

// Contains a part that was just drawn, before the page is next laid out, so
// that it is never styled or laid out while off screen: drawn uncontained
// for a frame, a finished part of thousands of blocks was laid out whole.
// Edges of a kind not measured yet are read on copies of its edge blocks,
// with the part contained already.
export function keepNewPart(part: HTMLElement): void {
  const edges = knownEdges(part);
  if (edges) return keepPart(part, edges);
  part.dataset.kept = "";
  keepPart(part, measureEdges(part));
}

// Undoes keepPart: the part grows again (a text that started over).
export function releasePart(part: HTMLElement): void {
  const record = kept.get(part);
  if (!record) return;
  kept.delete(part);
  for (const { element, side, value } of record.zeroed) element.style[side] = value;
  part.style.marginTop = "";
  part.style.marginBottom = "";
  delete part.dataset.kept;
}
