// The editable page's elements: built from the block model with DOM calls
// (never from HTML strings, so markup in a file stays text) and read back
// into blocks at every commit.
import { isListBlock, type DocBlock, type InlineNode } from "../markdown/docModel";
import { parseInline, serializeInline } from "../markdown/inline";
import { renderTable, tableText, type TableContext } from "./tableDom";
import { blockPrefixOf } from "./editorRules";
import { typeset } from "./typeset";

export const CALLOUT_ICONS: Record<string, string> = {
  note: "📝",
  info: "ℹ️",
  tip: "💡",
  warning: "⚠️",
  danger: "🚨",
};

// Elements that are the editor's own furniture: skipped on read-back.
const CHROME = "vq-chrome";

export interface PageContext {
  // Turns an image source of the Markdown into a displayable address.
  resolveImage(src: string): string;
  // Whether the costly parts (formulas, spell checking) wait until the
  // block is first shown: set when a whole document is rendered at once.
  lazy?: boolean;
}

// Typesets the formulas of a rendered element that waited (see PageContext.lazy).
export function typesetPending(element: HTMLElement): void {
  const pending = element.querySelectorAll<HTMLElement>(".vq-typeset-pending");
  const all = element.classList.contains("vq-typeset-pending") ? [element, ...pending] : Array.from(pending);
  for (const math of all) {
    math.classList.remove("vq-typeset-pending");
    typeset(math, math.dataset.math ?? "", !math.classList.contains("vq-math-inline"));
  }
}

function formula(element: HTMLElement, source: string, display: boolean, context: PageContext): void {
  element.dataset.math = source;
  if (context.lazy) {
    element.textContent = source;
    element.classList.add("vq-typeset-pending");
  } else typeset(element, source, display);
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  if (className) element.className = className;
  return element;
}

function chrome<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const element = el(tag, CHROME + " " + className);
  element.contentEditable = "false";
  return element;
}

function noSpelling(element: HTMLElement): void {
  element.spellcheck = false;
  element.setAttribute("autocorrect", "off");
  element.setAttribute("autocapitalize", "off");
}

export function renderInline(nodes: InlineNode[], into: Node, context: PageContext): void {
  for (const node of nodes) into.appendChild(inlineNode(node, context));
}

function inlineNode(node: InlineNode, context: PageContext): Node {
  const withChildren = (element: HTMLElement, children: InlineNode[]) => {
    renderInline(children, element, context);
    return element;
  };
  switch (node.type) {
    case "text":
      return document.createTextNode(node.text);
    case "strong":
      return withChildren(el("strong"), node.children);
    case "em":
      return withChildren(el("em"), node.children);
    case "strike":
      return withChildren(el("s"), node.children);
    case "underline":
      return withChildren(el("u"), node.children);
    case "color": {
      const span = el("span", "vq-color");
      if (node.color !== undefined) span.dataset.color = node.color;
      else span.dataset.bg = node.bg ?? "";
      return withChildren(span, node.children);
    }
    case "code": {
      const code = el("code");
      noSpelling(code);
      code.textContent = node.text;
      return code;
    }
    case "math": {
      const span = el("span", "vq-math-inline");
      span.contentEditable = "false";
      formula(span, node.text, false, context);
      return span;
    }
    case "link": {
      const a = el("a", "vq-link");
      a.dataset.href = node.href ?? "";
      return withChildren(a, node.children);
    }
    case "wikilink": {
      const span = el("span", "vq-wikilink");
      span.dataset.wikilink = node.text;
      span.textContent = node.text;
      return span;
    }
    case "image": {
      const img = el("img", "vq-image");
      img.contentEditable = "false";
      img.alt = node.alt;
      img.dataset.src = node.src;
      img.src = context.resolveImage(node.src);
      return img;
    }
    case "br":
      return el("br");
  }
}

function contentArea(text: string, context: PageContext, className = "vq-content"): HTMLElement {
  const content = el("div", className);
  // Checking every block of a long document at once costs seconds: the page
  // itself does not check, and a lazy render turns checking on per area as
  // blocks are first shown. Language, correction and capitals come from the
  // page (the editing host).
  if (!context.lazy) content.spellcheck = true;
  renderInline(parseInline(text), content, context);
  keepLine(content);
  return content;
}

// An empty content area holds a line break, so that it has a line to take
// the caret (read-back skips it).
export function keepLine(area: HTMLElement): void {
  if (!area.firstChild) area.append(el("br"));
}

// Replaces an area's content, keeping a line in an empty one.
export function fillArea(area: HTMLElement, nodes: Node[]): void {
  area.replaceChildren(...nodes);
  keepLine(area);
}

export function renderBlock(block: DocBlock, context: PageContext): HTMLElement {
  const element = el("div", "vq-block vq-block--" + block.type);
  element.dataset.type = block.type;
  switch (block.type) {
    case "paragraph":
    case "quote":
      element.append(contentArea(block.text, context));
      break;
    case "heading":
      element.dataset.level = String(Math.min(6, Math.max(1, block.level)));
      element.append(contentArea(block.text, context));
      break;
    case "bullet":
    case "ordered":
    case "task": {
      element.dataset.depth = String(block.depth ?? 0);
      element.style.setProperty("--vq-depth", String(block.depth ?? 0));
      if (block.type === "bullet") element.append(Object.assign(chrome("span", "vq-marker"), { textContent: "-" }));
      if (block.type === "ordered") {
        element.dataset.number = String(block.number);
        element.append(Object.assign(chrome("span", "vq-marker"), { textContent: block.number + "." }));
      }
      if (block.type === "task") {
        element.dataset.checked = String(block.checked);
        const box = chrome("input", "vq-checkbox");
        box.type = "checkbox";
        box.checked = block.checked;
        element.append(box);
      }
      element.append(contentArea(block.text, context));
      break;
    }
    case "callout":
      element.dataset.variant = block.variant;
      element.append(
        Object.assign(chrome("span", "vq-callout-icon"), { textContent: CALLOUT_ICONS[block.variant] ?? "📝" }),
      );
      element.append(contentArea(block.text, context));
      break;
    case "code":
      element.dataset.lang = block.lang;
      // A lazy render adds the bar (furniture, never read back) once shown.
      if (!context.lazy) element.append(codeBar(block.lang));
      element.append(codeSource(block.text));
      break;
    case "math": {
      element.contentEditable = "false";
      element.dataset.math = block.text;
      const display = el("div", "vq-math-display");
      formula(display, block.text, true, context);
      element.append(display);
      break;
    }
    case "divider":
      element.contentEditable = "false";
      element.append(el("hr"));
      break;
    case "table":
      renderTable(element, block.text, block.schema, tableContext(context));
      break;
    case "toggle":
      renderToggle(element, block, context);
      break;
  }
  return element;
}

export const CODE_BLOCK_LANGUAGES: [string, string][] = [
  ["Plain text", ""],
  ["Bash", "shell"],
  ["C", "c"],
  ["C++", "cpp"],
  ["C#", "csharp"],
  ["CSS", "css"],
  ["Go", "go"],
  ["HTML", "html"],
  ["Java", "java"],
  ["JavaScript", "javascript"],
  ["JSON", "json"],
  ["JSX", "jsx"],
  ["Kotlin", "kotlin"],
  ["Markdown", "markdown"],
  ["PHP", "php"],
  ["Python", "python"],
  ["Ruby", "ruby"],
  ["Rust", "rust"],
  ["SQL", "sql"],
  ["Swift", "swift"],
  ["TOML", "toml"],
  ["TypeScript", "typescript"],
  ["TSX", "tsx"],
  ["XML", "xml"],
  ["YAML", "yaml"],
];

export function codeBar(lang: string): HTMLElement {
  const bar = chrome("div", "vq-code-bar");
  const select = el("select", "vq-code-lang");
  select.setAttribute("aria-label", "Code language");
  // The whole list is filled when the select is first used.
  const label = CODE_BLOCK_LANGUAGES.find(([, value]) => value === lang)?.[0] ?? lang;
  select.append(Object.assign(el("option"), { value: lang, textContent: label }));
  const copy = el("button", "vq-code-copy");
  copy.type = "button";
  copy.textContent = "Copy code";
  const options = el("button", "vq-code-options");
  options.type = "button";
  options.setAttribute("aria-label", "Code block options");
  options.textContent = "⋯";
  bar.append(select, el("span", "vq-code-sep"), copy, options);
  return bar;
}

// Gives a code block of a lazy render its bar, when it has none yet.
export function ensureCodeBar(block: HTMLElement): void {
  if (block.querySelector(":scope > .vq-code-bar")) return;
  block.prepend(codeBar(block.dataset.lang ?? ""));
}

// Fills the language select, with the block's own language as an extra entry.
export function fillLanguageSelect(select: HTMLSelectElement, lang: string): void {
  if (select.options.length > 1) return;
  const entries = CODE_BLOCK_LANGUAGES.slice();
  if (!entries.some(([, value]) => value === lang)) entries.push([lang, lang]);
  select.replaceChildren(
    ...entries.map(([label, value]) => Object.assign(el("option"), { value, textContent: label })),
  );
  select.value = lang;
}

function codeSource(text: string): HTMLElement {
  const pre = el("pre", "vq-code");
  const code = el("code", "vq-code-source");
  noSpelling(code);
  // The trailing newline lets a last empty line take the caret; read-back drops it.
  code.textContent = text + "\n";
  pre.append(code);
  return pre;
}

// What the table's cells use to show and read their lines.
export function tableContext(context: PageContext, typed?: (area: HTMLElement) => boolean): TableContext {
  return {
    renderInline: (nodes, into) => renderInline(nodes, into, context),
    readInline: (area) => readInline(area),
    inlineSource: (nodes) => inlineSource(nodes),
    typed,
  };
}

const NO_IMAGES: PageContext = { resolveImage: (src) => src };

function renderToggle(element: HTMLElement, block: Extract<DocBlock, { type: "toggle" }>, context: PageContext) {
  element.dataset.open = String(block.open);
  if (block.level) element.dataset.level = String(block.level);
  const caret = chrome("button", "vq-toggle-caret");
  caret.type = "button";
  caret.textContent = "▸";
  setToggleOpen(element, caret, block.open);
  const summary = contentArea(block.summary, context, "vq-content vq-toggle-summary");
  const children = el("div", "vq-toggle-children");
  const inner = block.children.length ? block.children : [{ type: "paragraph", text: "" } as DocBlock];
  for (const child of inner) children.append(renderBlock(child, context));
  element.append(caret, summary, children);
}

export function setToggleOpen(element: HTMLElement, caret: HTMLElement, open: boolean): void {
  element.dataset.open = String(open);
  caret.setAttribute("aria-expanded", String(open));
  caret.setAttribute("aria-label", open ? "Collapse toggle" : "Expand toggle");
}

export function renderBlocks(blocks: DocBlock[], into: HTMLElement, context: PageContext): void {
  into.replaceChildren(...blocks.map((block) => renderBlock(block, context)));
}

// ---- Reading back ----

export function contentOf(block: Element): HTMLElement | null {
  for (const child of block.children) if (child.classList.contains("vq-content")) return child as HTMLElement;
  return null;
}

function readChildren(node: Node): InlineNode[] {
  const nodes: InlineNode[] = [];
  const children = Array.from(node.childNodes);
  children.forEach((child, index) => {
    // The line break a webview keeps in an otherwise empty line is no content.
    if (child.nodeName === "BR" && index === children.length - 1 && node instanceof HTMLElement) {
      if (node.classList.contains("vq-content") || node.classList.contains("vq-cell-text")) return;
    }
    nodes.push(...readNode(child));
  });
  return nodes;
}

function readNode(node: Node): InlineNode[] {
  if (node.nodeType === Node.TEXT_NODE) {
    const text = (node.nodeValue ?? "").replace(/\u200b/g, "");
    return text ? [{ type: "text", text }] : [];
  }
  if (!(node instanceof HTMLElement)) return [];
  if (node.classList.contains(CHROME)) return [];
  const data = node.dataset;
  if (data.math !== undefined) return [{ type: "math", text: data.math }];
  if (data.wikilink !== undefined) return [{ type: "wikilink", text: node.textContent ?? data.wikilink }];
  if (node.tagName === "IMG") return [{ type: "image", alt: (node as HTMLImageElement).alt, src: data.src ?? "" }];
  if (node.tagName === "A")
    return [{ type: "link", href: data.href ?? node.getAttribute("href") ?? "", children: readChildren(node) }];
  if (data.color !== undefined) return [{ type: "color", color: data.color, children: readChildren(node) }];
  if (data.bg !== undefined) return [{ type: "color", bg: data.bg, children: readChildren(node) }];
  switch (node.tagName) {
    case "STRONG":
    case "B":
      return [{ type: "strong", children: readChildren(node) }];
    case "EM":
    case "I":
      return [{ type: "em", children: readChildren(node) }];
    case "U":
      return [{ type: "underline", children: readChildren(node) }];
    case "DEL":
    case "S":
    case "STRIKE":
      return [{ type: "strike", children: readChildren(node) }];
    case "CODE":
      return [{ type: "code", text: node.textContent ?? "" }];
    case "BR":
      return [{ type: "br" }];
  }
  // Any other element (a div or span left by native editing) gives its children.
  const inner = readChildren(node);
  const blockLike = node.tagName === "DIV" || node.tagName === "P";
  return blockLike && node.previousSibling ? [{ type: "br" }, ...inner] : inner;
}

export function readInline(content: Node): InlineNode[] {
  return readChildren(content);
}

export function readText(content: Node, typed = false): string {
  return typed ? inlineSource(readInline(content)) : serializeInline(readInline(content));
}

// The Markdown source of inline nodes with their text as typed (unescaped):
// the form of a block being edited, whose typed syntax the commit turns
// into formatting once the caret leaves it.
export function inlineSource(nodes: InlineNode[]): string {
  return nodes.map((node) => (node.type === "text" ? node.text : serializeInline([node], true))).join("");
}

// Whether a block's text is read as typed (see inlineSource).
export type TypedBlocks = (block: HTMLElement) => boolean;
const NONE_TYPED: TypedBlocks = () => false;

function numberOf(value: string | undefined, fallback: number): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

export function readBlock(element: HTMLElement, typed: TypedBlocks = NONE_TYPED): DocBlock {
  const data = element.dataset;
  const content = contentOf(element);
  const text = () => (content ? readText(content, typed(element)) : "");
  const depth = Math.max(0, numberOf(data.depth, 0));
  switch (data.type) {
    case "paragraph":
      return { type: "paragraph", text: text() };
    case "heading":
      return { type: "heading", level: numberOf(data.level, 1), text: text() };
    case "bullet":
      return { type: "bullet", text: text(), depth };
    case "ordered":
      return { type: "ordered", number: numberOf(data.number, 1), text: text(), depth };
    case "task":
      return { type: "task", checked: data.checked === "true", text: text(), depth };
    case "quote":
      return { type: "quote", text: text() };
    case "callout":
      return { type: "callout", variant: data.variant ?? "note", text: text() };
    case "code": {
      const source = element.querySelector(".vq-code-source")?.textContent ?? "";
      return { type: "code", lang: data.lang ?? "", text: source.endsWith("\n") ? source.slice(0, -1) : source };
    }
    case "math":
      return { type: "math", text: data.math ?? "" };
    case "divider":
      return { type: "divider" };
    case "table": {
      // Only the line being edited is read as typed.
      const editing = typed(element);
      const typedArea = (area: HTMLElement) => {
        const anchor = editing ? window.getSelection()?.anchorNode : null;
        return !!anchor && area.contains(anchor);
      };
      return { type: "table", ...tableText(element, tableContext(NO_IMAGES, typedArea)) };
    }
    case "toggle": {
      const children = element.querySelector(":scope > .vq-toggle-children");
      const level = data.level ? numberOf(data.level, 0) : 0;
      const block: DocBlock = {
        type: "toggle",
        summary: text(),
        open: data.open === "true",
        children: children ? readBlocks(children as HTMLElement, typed) : [],
      };
      if (level >= 1 && level <= 6) block.level = level;
      return block;
    }
  }
  // An element without a known type: a paragraph, or the block its text prefix names.
  const plain = readText(content ?? element, typed(element));
  const prefix = blockPrefixOf(plain);
  return prefix ? prefix.block : { type: "paragraph", text: plain };
}

export function readBlocks(container: HTMLElement, typed: TypedBlocks = NONE_TYPED): DocBlock[] {
  const blocks = readBlocksOf(Array.from(container.childNodes), typed);
  // An emptied toggle keeps one paragraph to type into; it writes nothing.
  const onlyEmpty = blocks.length === 1 && blocks[0].type === "paragraph" && blocks[0].text === "";
  return onlyEmpty && container.classList.contains("vq-toggle-children") ? [] : blocks;
}

// The blocks of some of a container's children, in order.
export function readBlocksOf(nodes: Node[], typed: TypedBlocks = NONE_TYPED): DocBlock[] {
  const blocks: DocBlock[] = [];
  for (const node of nodes) {
    if (node instanceof HTMLElement) {
      if (node.classList.contains(CHROME)) continue;
      blocks.push(readBlock(node, typed));
    } else if (node.nodeType === Node.TEXT_NODE && (node.nodeValue ?? "").trim()) {
      blocks.push({ type: "paragraph", text: node.nodeValue ?? "" });
    }
  }
  return blocks;
}

export { isListBlock };
