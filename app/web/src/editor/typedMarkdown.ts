// The commit's repairs: Markdown typed by hand into a block becomes what it
// stands for. A block marker ("# ", "- ", "> ") turns the paragraph into that
// block at once; "$$...$$" and inline marks wait until the caret has left, so
// that what is being typed is not reshaped under it.
import { isListBlock, type DocBlock } from "../markdown/docModel";
import { parseInline, serializeInline } from "../markdown/inline";
import { blockPrefixOf } from "./editorRules";
import { blockOf, selectionRange, type CaretPlace } from "./caret";
import {
  contentOf,
  fillArea,
  inlineSource,
  keepLine,
  readInline,
  renderBlock,
  renderInline,
  type PageContext,
} from "./pageDom";

// The blocks typed in that are on the page, in document order: a few,
// where the page may hold thousands.
export function typedInPage(page: HTMLElement, typed: Set<HTMLElement>): HTMLElement[] {
  const blocks = [...typed].filter((block) => block.classList.contains("vq-block") && page.contains(block));
  return blocks.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
}

// Repairs the blocks typed in; those the caret has left are done with. The
// caret place afterwards when the repairs moved it.
export function repairTyped(
  page: HTMLElement,
  context: PageContext,
  typed: Set<HTMLElement>,
  caret: CaretPlace,
): CaretPlace | null {
  const range = selectionRange(page);
  const caretBlock = range ? blockOf(range.endContainer, page) : null;
  const touched = (block: HTMLElement) => !!range && range.intersectsNode(block);
  let moved: CaretPlace | null = null;
  for (const block of typedInPage(page, typed)) {
    const type = block.dataset.type;
    const content = contentOf(block);
    const holdsCaret = block === caretBlock;
    if (type === "paragraph" && content) {
      const plain = content.textContent ?? "";
      const prefix = blockPrefixOf(plain);
      if (prefix) {
        typed.add(replaceWithPrefix(block, content, prefix.block, prefix.length, context));
        if (holdsCaret) moved = { block: caret.block, offset: Math.max(0, caret.offset - prefix.length) };
        continue;
      }
      const math = /^\$\$(.*\S.*)\$\$$/.exec(plain.trim());
      if (math && !holdsCaret) {
        block.replaceWith(renderBlock({ type: "math", text: math[1].trim() }, context));
        continue;
      }
    }
    if (content && !holdsCaret && !touched(block) && type !== "toggle") rebuildInline(content, context);
    // A table's lines take their formatting once the caret has left them.
    if (type === "table") {
      for (const area of block.querySelectorAll<HTMLElement>(".vq-cell-text"))
        if (!range || !area.contains(range.startContainer)) rebuildInline(area, context);
    }
    if (!holdsCaret) typed.delete(block);
  }
  return moved;
}

// The paragraph as the block its marker names, its text without the marker.
function replaceWithPrefix(
  block: HTMLElement,
  content: HTMLElement,
  model: DocBlock,
  length: number,
  context: PageContext,
): HTMLElement {
  removeLeadingCharacters(content, length);
  const depth = Number(block.dataset.depth ?? 0);
  const replacement = renderBlock(isListBlock(model) ? { ...model, depth } : model, context);
  const target = contentOf(replacement);
  if (target) fillArea(target, Array.from(content.childNodes));
  block.replaceWith(replacement);
  return replacement;
}

// Markdown typed by hand becomes formatting once the caret has left.
function rebuildInline(content: HTMLElement, context: PageContext): void {
  const nodes = readInline(content);
  const source = inlineSource(nodes);
  const reparsed = parseInline(source);
  if (serializeInline(reparsed) === serializeInline(nodes)) return;
  content.replaceChildren();
  renderInline(reparsed, content, context);
  keepLine(content);
}

function removeLeadingCharacters(content: HTMLElement, count: number): void {
  let left = count;
  const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n as Text);
  for (const text of texts) {
    if (left <= 0) break;
    const take = Math.min(left, text.data.length);
    text.deleteData(0, take);
    left -= take;
  }
}
