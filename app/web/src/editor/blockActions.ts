// Block-level actions shared by the "/" menu, the toolbar and the block
// menu: turning a text block into another style, inserting new blocks at
// the caret's block, duplicating and deleting. They change the page only;
// the caller takes the snapshot and commits.
import type { DocBlock } from "../markdown/docModel";
import { editable_area, place_caret } from "./caret";
import { content_of, fill_area, read_block, render_block, type PageContext } from "./pageDom";
import { can_turn_into, type BlockStyle } from "./menuRules";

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
export function turn_into(
  block: HTMLElement,
  style: BlockStyle,
  context: PageContext,
  offset = Number.MAX_SAFE_INTEGER,
): HTMLElement | null {
  const content = content_of(block);
  if (!content || !can_turn_into(block.dataset.type)) return null;
  const depth = Number(block.dataset.depth ?? 0) || 0;
  const replacement = render_block(modelOf(style, depth), context);
  fill_area(content_of(replacement)!, Array.from(content.childNodes));
  block.replaceWith(replacement);
  place_caret(content_of(replacement)!, offset);
  return replacement;
}

function isEmptyParagraph(block: HTMLElement): boolean {
  const area = content_of(block);
  return block.dataset.type === "paragraph" && !!area && area.textContent === "" && !area.querySelector("img");
}

// Puts new blocks in place of the caret's block when that is an empty
// paragraph, else after it, or at the end of the page without one.
export function insert_blocks(page: HTMLElement, at: HTMLElement | null, blocks: HTMLElement[]): void {
  if (!at) page.append(...blocks);
  else if (isEmptyParagraph(at)) at.replaceWith(...blocks);
  else at.after(...blocks);
}

export function new_toggle(context: PageContext, level?: number): HTMLElement {
  const model: DocBlock = { type: "toggle", summary: "", open: true, children: [{ type: "paragraph", text: "" }] };
  if (level) model.level = level;
  return render_block(model, context);
}

export function new_table(context: PageContext): HTMLElement {
  return render_block({ type: "table", text: DEFAULT_TABLE_TEXT }, context);
}

// The caret into the first header cell of a table element.
export function caret_into_first_header(table: HTMLElement): void {
  const area = table.querySelector<HTMLElement>("thead th .vq-cell-text");
  if (area) place_caret(area, Number.MAX_SAFE_INTEGER);
}

// A copy of a block after it; the caret goes into the copy for text
// blocks, code and toggles.
export function duplicate_block(block: HTMLElement, context: PageContext): HTMLElement {
  const copy = render_block(read_block(block), context);
  block.after(copy);
  const area = editable_area(copy);
  if (area) place_caret(area, Number.MAX_SAFE_INTEGER);
  return copy;
}

// Removes a block; the caret goes to the block above, else below, else into
// a new empty paragraph.
export function delete_block(page: HTMLElement, block: HTMLElement, context: PageContext): void {
  const above = block.previousElementSibling as HTMLElement | null;
  const below = block.nextElementSibling as HTMLElement | null;
  block.remove();
  let target = above ?? below;
  if (!target) {
    target = render_block({ type: "paragraph", text: "" }, context);
    page.append(target);
  }
  const area = editable_area(target) ?? target.querySelector<HTMLElement>(".vq-content, .vq-cell-text");
  if (area) place_caret(area, above ? Number.MAX_SAFE_INTEGER : 0);
}

// A code block holding a text block's plain text (right-trimmed).
export function turn_into_code(block: HTMLElement, context: PageContext): HTMLElement | null {
  const content = content_of(block);
  if (!content || !can_turn_into(block.dataset.type)) return null;
  const code = render_block({ type: "code", lang: "", text: (content.textContent ?? "").trimEnd() }, context);
  block.replaceWith(code);
  const area = editable_area(code);
  if (area) place_caret(area, (area.textContent ?? "").replace(/\n$/, "").length);
  return code;
}

// A paragraph "$$$$" with the caret between the pairs.
export function new_math_paragraph(context: PageContext): HTMLElement {
  const paragraph = render_block({ type: "paragraph", text: "" }, context);
  fill_area(content_of(paragraph)!, [document.createTextNode("$$$$")]);
  return paragraph;
}
