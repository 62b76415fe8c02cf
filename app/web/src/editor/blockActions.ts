// Block-level actions shared by the "/" menu, the toolbar and the block
// menu: turning a text block into another style, inserting new blocks at
// the caret's block, duplicating and deleting. They change the page only;
// the caller takes the snapshot and commits.
import type { DocBlock } from "../markdown/docModel";
import { editableArea, placeCaret } from "./caret";
import { contentOf, fillArea, readBlock, renderBlock, type PageContext } from "./pageDom";
import { canTurnInto, type BlockStyle } from "./menuRules";
import { nextElement, previousElement } from "./sections";

export const DEFAULT_TABLE_TEXT = "| Column 1 | Column 2 |\n| --- | --- |\n|  |  |";

function modelOf(style: BlockStyle, depth: number): DocBlock {
  if (style.startsWith("heading-")) return { type: "heading", level: Number(style.slice(8)), text: "" };
  switch (style) {
    case "bullet":
      return { type: "bullet", text: "", depth };
    case "ordered":
      return { type: "ordered", number: 1, text: "", depth };
    case "task":
      return { type: "task", checked: false, text: "", depth };
    case "quote":
      return { type: "quote", text: "" };
    case "callout":
      return { type: "callout", variant: "info", text: "" };
    default:
      return { type: "paragraph", text: "" };
  }
}

// Turns a text block into `style`, keeping its text (and a list item's
// depth); the caret goes to `offset` of the new block. Null when the block
// is not a text block.
export function turnInto(
  block: HTMLElement,
  style: BlockStyle,
  context: PageContext,
  offset = Number.MAX_SAFE_INTEGER,
): HTMLElement | null {
  const content = contentOf(block);
  if (!content || !canTurnInto(block.dataset.type)) return null;
  const depth = Number(block.dataset.depth ?? 0) || 0;
  const replacement = renderBlock(modelOf(style, depth), context);
  fillArea(contentOf(replacement)!, Array.from(content.childNodes));
  block.replaceWith(replacement);
  placeCaret(contentOf(replacement)!, offset);
  return replacement;
}

function isEmptyParagraph(block: HTMLElement): boolean {
  const area = contentOf(block);
  return block.dataset.type === "paragraph" && !!area && area.textContent === "" && !area.querySelector("img");
}

// Puts new blocks in place of the caret's block when that is an empty
// paragraph, else after it, or at the end of the page without one.
export function insertBlocks(page: HTMLElement, at: HTMLElement | null, blocks: HTMLElement[]): void {
  if (!at) page.append(...blocks);
  else if (isEmptyParagraph(at)) at.replaceWith(...blocks);
  else at.after(...blocks);
}

export function newToggle(context: PageContext, level?: number): HTMLElement {
  const model: DocBlock = { type: "toggle", summary: "", open: true, children: [{ type: "paragraph", text: "" }] };
  if (level) model.level = level;
  return renderBlock(model, context);
}

export function newTable(context: PageContext): HTMLElement {
  return renderBlock({ type: "table", text: DEFAULT_TABLE_TEXT }, context);
}

// The caret into the first header cell of a table element.
export function caretIntoFirstHeader(table: HTMLElement): void {
  const area = table.querySelector<HTMLElement>("thead th .vq-cell-text");
  if (area) placeCaret(area, Number.MAX_SAFE_INTEGER);
}

// A copy of a block after it; the caret goes into the copy for text
// blocks, code and toggles.
export function duplicateBlock(block: HTMLElement, context: PageContext): HTMLElement {
  const copy = renderBlock(readBlock(block), context);
  block.after(copy);
  const area = editableArea(copy);
  if (area) placeCaret(area, Number.MAX_SAFE_INTEGER);
  return copy;
}

// Removes a block; the caret goes to the block above, else below, else into
// a new empty paragraph.
export function deleteBlock(page: HTMLElement, block: HTMLElement, context: PageContext): void {
  const above = previousElement(block) as HTMLElement | null;
  const below = nextElement(block) as HTMLElement | null;
  block.remove();
  let target = above ?? below;
  if (!target) {
    target = renderBlock({ type: "paragraph", text: "" }, context);
    page.append(target);
  }
  const area = editableArea(target) ?? target.querySelector<HTMLElement>(".vq-content, .vq-cell-text");
  if (area) placeCaret(area, above ? Number.MAX_SAFE_INTEGER : 0);
}

// A code block holding a text block's plain text (right-trimmed).
export function turnIntoCode(block: HTMLElement, context: PageContext): HTMLElement | null {
  const content = contentOf(block);
  if (!content || !canTurnInto(block.dataset.type)) return null;
  const code = renderBlock({ type: "code", lang: "", text: (content.textContent ?? "").trimEnd() }, context);
  block.replaceWith(code);
  const area = editableArea(code);
  if (area) placeCaret(area, (area.textContent ?? "").replace(/\n$/, "").length);
  return code;
}

// A paragraph "$$$$" with the caret between the pairs.
export function newMathParagraph(context: PageContext): HTMLElement {
  const paragraph = renderBlock({ type: "paragraph", text: "" }, context);
  fillArea(contentOf(paragraph)!, [document.createTextNode("$$$$")]);
  return paragraph;
}
