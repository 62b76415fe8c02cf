// Inline formatting on the page's selection: inline code, links, colour
// spans and clearing. Each changes the page only; the caller snapshots and
// commits. Actions that need a selection inside one block and one table
// cell do nothing otherwise.

const AREA = ".vq-content, .vq-cell-text";

function elementOf(node: Node): Element | null {
  return node instanceof Element ? node : node.parentElement;
}

// The text area holding the whole range (one block, one cell), or null.
export function areaOfRange(range: Range, page: HTMLElement): HTMLElement | null {
  const start = elementOf(range.startContainer)?.closest<HTMLElement>(AREA) ?? null;
  if (!start || !page.contains(start)) return null;
  if (start.contains(range.endContainer)) return start;
  const end = elementOf(range.endContainer)?.closest<HTMLElement>(AREA);
  if (!end) return null;
  const sameBlock = start.closest(".vq-block") === end.closest(".vq-block");
  const sameCell = start.closest("th, td") === end.closest("th, td");
  return sameBlock && sameCell && start.closest("th, td") ? start : null;
}

export function unwrap(element: Element): void {
  element.replaceWith(...Array.from(element.childNodes));
}

function select(range: Range): void {
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

function selectNode(node: Node): void {
  const range = document.createRange();
  range.selectNodeContents(node);
  select(range);
}

// Inline code: unwraps the code around the caret, or turns a selection
// inside one area holding no image, formula or line break into code.
// Whether anything changed.
export function toggleInlineCode(range: Range, page: HTMLElement): boolean {
  const area = areaOfRange(range, page);
  if (!area) return false;
  const code = elementOf(range.startContainer)?.closest("code");
  if (code && area.contains(code)) {
    const text = document.createTextNode(code.textContent ?? "");
    code.replaceWith(text);
    selectNode(text);
    return true;
  }
  if (range.collapsed) return false;
  const holder = document.createElement("div");
  holder.append(range.cloneContents());
  if (holder.querySelector("img, [data-math], br")) return false;
  const wrapped = document.createElement("code");
  wrapped.textContent = range.toString();
  range.deleteContents();
  range.insertNode(wrapped);
  selectNode(wrapped);
  return true;
}

export function linkAround(node: Node, page: HTMLElement): HTMLElement | null {
  const link = elementOf(node)?.closest<HTMLElement>("a.vq-link");
  return link && page.contains(link) ? link : null;
}

export function makeLink(href: string): HTMLAnchorElement {
  const a = document.createElement("a");
  a.className = "vq-link";
  a.dataset.href = href;
  return a;
}

// Applies a link target: changes the link around the selection, wraps the
// selection, or inserts a link whose text is the target at a collapsed
// caret. Whether anything changed.
export function applyLink(range: Range, page: HTMLElement, href: string): boolean {
  const around = linkAround(range.startContainer, page);
  if (around) {
    around.dataset.href = href;
    return true;
  }
  const area = areaOfRange(range, page);
  if (!area) return false;
  const link = makeLink(href);
  if (range.collapsed) link.textContent = href;
  else link.append(range.extractContents());
  range.insertNode(link);
  const after = document.createRange();
  after.setStartAfter(link);
  after.collapse(true);
  select(after);
  return true;
}

type ColorAttribute = "color" | "bg";

function isColorSpan(node: Node): node is HTMLElement {
  return node instanceof HTMLElement && node.classList.contains("vq-color");
}

function hasColor(span: HTMLElement): boolean {
  return span.dataset.color !== undefined || span.dataset.bg !== undefined;
}

// Removes attributes from the colour spans inside a node; spans left with
// neither colour nor highlight are unwrapped.
function stripInside(root: Node, attributes: ColorAttribute[]): void {
  const spans = root instanceof Element || root instanceof DocumentFragment ? root.querySelectorAll(".vq-color") : [];
  for (const span of Array.from(spans) as HTMLElement[]) {
    for (const attribute of attributes) delete span.dataset[attribute];
    if (!hasColor(span)) unwrap(span);
  }
}

// Removes colour spans of an area left without text, image or formula.
function dropEmptySpans(area: HTMLElement): void {
  for (const span of Array.from(area.querySelectorAll<HTMLElement>(".vq-color")))
    if (!span.textContent && !span.querySelector("img, [data-math]")) span.remove();
}

// Takes the range's content out of the colour spans around it, splitting
// them, and returns it as a fragment placed where the range was.
function liftOutOfSpans(range: Range, area: HTMLElement): { first: Node; last: Node } | null {
  let outer: HTMLElement | null = null;
  for (let at = elementOf(range.commonAncestorContainer); at && at !== area; at = at.parentElement)
    if (isColorSpan(at)) outer = at;
  const fragment = range.extractContents();
  const first = fragment.firstChild;
  const last = fragment.lastChild;
  if (!first || !last) return null;
  if (!outer) {
    range.insertNode(fragment);
    return { first, last };
  }
  // Split the outermost span at the (now collapsed) range.
  const tail = document.createRange();
  tail.setStart(range.startContainer, range.startOffset);
  tail.setEnd(outer, outer.childNodes.length);
  const rest = outer.cloneNode(false) as HTMLElement;
  rest.append(tail.extractContents());
  outer.after(fragment, rest);
  return { first, last };
}

function selectBetween(first: Node, last: Node): void {
  const range = document.createRange();
  range.setStartBefore(first);
  range.setEndAfter(last);
  select(range);
}

// A text colour or highlight on a selection inside one area; `value` null
// ("Text black") removes both colour and highlight. Whether anything changed.
export function applyColor(range: Range, page: HTMLElement, attribute: ColorAttribute, value: string | null): boolean {
  const area = areaOfRange(range, page);
  if (!area || range.collapsed) return false;
  const text = range.toString();
  // A span the selection covers exactly.
  let exact: HTMLElement | null = null;
  for (let at = elementOf(range.commonAncestorContainer); at && at !== area; at = at.parentElement)
    if (isColorSpan(at) && at.textContent === text) exact = at;
  if (exact && value === null) {
    delete exact.dataset.color;
    delete exact.dataset.bg;
    stripInside(exact, ["color", "bg"]);
    const first = exact.firstChild;
    const last = exact.lastChild;
    unwrap(exact);
    if (first && last) selectBetween(first, last);
    dropEmptySpans(area);
    return true;
  }
  if (exact && value !== null && exact.dataset[attribute] !== undefined) {
    exact.dataset[attribute] = value;
    selectNode(exact);
    return true;
  }
  if (value === null) {
    const lifted = liftOutOfSpans(range, area);
    if (!lifted) return false;
    // The lifted nodes themselves may be colour spans.
    const nodes: Node[] = [];
    for (let n: Node | null = lifted.first; n; n = n === lifted.last ? null : n.nextSibling) nodes.push(n);
    for (const node of nodes) {
      if (isColorSpan(node)) {
        stripInside(node, ["color", "bg"]);
        unwrap(node);
      } else stripInside(node, ["color", "bg"]);
    }
    dropEmptySpans(area);
    const after = nodes.filter((n) => n.isConnected);
    if (after.length) selectBetween(after[0], after[after.length - 1]);
    return true;
  }
  const span = document.createElement("span");
  span.className = "vq-color";
  span.dataset[attribute] = value;
  const fragment = range.extractContents();
  stripInside(fragment, [attribute]);
  span.append(fragment);
  range.insertNode(span);
  dropEmptySpans(area);
  selectNode(span);
  return true;
}

// Clear formatting: unwraps inline code, links and colour spans the
// selection touches, then clears bold, italic, underline and strike-through.
export function clearFormatting(range: Range, page: HTMLElement): boolean {
  if (range.collapsed) return false;
  const root = elementOf(range.commonAncestorContainer);
  if (!root || !page.contains(root)) return false;
  const candidates = new Set<Element>();
  const around = elementOf(range.startContainer)?.closest("code, a.vq-link, .vq-color");
  for (let at = elementOf(range.commonAncestorContainer); at && at !== page; at = at.parentElement)
    if (at.matches("code, a.vq-link, .vq-color") && !at.matches(".vq-code-source")) candidates.add(at);
  if (around && page.contains(around) && !around.matches(".vq-code-source")) candidates.add(around);
  for (const element of root.querySelectorAll("code, a.vq-link, .vq-color"))
    if (range.intersectsNode(element) && !element.matches(".vq-code-source")) candidates.add(element);
  // Unwrapping keeps the text nodes, so the selection still holds them.
  for (const element of candidates) {
    unwrap(element);
  }
  document.execCommand("removeFormat");
  return true;
}
