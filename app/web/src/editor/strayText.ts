// Text that native editing leaves in a block beside its content area, where
// the read-back does not look. WebKit does this to a caret put into a block
// before the block's first frame (a click on an editor just shown, whose
// blocks are still skipped by `content-visibility`): it moves the caret onto
// the block itself, and what is typed next lands before the content area.
// List items can likewise keep text beside their marker. Such text is what
// the user typed and sees, so it joins the content area at the side it
// stood on, and a caret inside it stays where it was.
import { contentOf } from "./pageDom";

const CHROME = "vq-chrome";
// Blocks whose content area is their whole text (code, math, dividers and
// tables keep theirs elsewhere).
const TEXT_BLOCKS = new Set(["paragraph", "heading", "quote", "callout", "bullet", "ordered", "task", "toggle"]);

function isStray(node: Node): boolean {
  if (node instanceof HTMLElement) {
    // A toggle's nested blocks sit beside its summary by design.
    return !node.classList.contains(CHROME) && !node.classList.contains("vq-toggle-children");
  }
  // White space an engine keeps between elements is no text; a typed blank
  // is a no-break space and stays.
  return node.nodeType === Node.TEXT_NODE && !/^[ \t\r\n]*$/.test(node.nodeValue ?? "");
}

// The content area of a block whose content area is its whole text; null
// for other blocks.
export function textAreaOf(block: HTMLElement): HTMLElement | null {
  return TEXT_BLOCKS.has(block.dataset.type ?? "") ? contentOf(block) : null;
}

// Moves the stray nodes of `block` into its content area; false when there
// were none.
export function adoptStrayText(block: HTMLElement): boolean {
  const content = textAreaOf(block);
  if (!content) return false;
  const before: Node[] = [];
  const after: Node[] = [];
  let seenContent = false;
  for (const child of Array.from(block.childNodes)) {
    if (child === content) seenContent = true;
    else if (isStray(child)) (seenContent ? after : before).push(child);
  }
  if (!before.length && !after.length) return false;
  const caret = caretToKeep(block, content, before.length);
  // An empty area's line break would otherwise stand between the moved text
  // and the end of the line.
  if (content.childNodes.length === 1 && content.firstChild?.nodeName === "BR") content.firstChild.remove();
  content.prepend(...before);
  content.append(...after);
  if (caret === "end") window.getSelection()?.collapse(content, content.childNodes.length);
  else if (caret) window.getSelection()?.collapse(caret.node, caret.offset);
  return true;
}

// Where a collapsed caret in `block` but outside its content area belongs
// once the stray nodes have moved: inside a moved node it stays at its
// character; on the block itself it goes to the same side of the text.
function caretToKeep(
  block: HTMLElement,
  content: HTMLElement,
  leading: number,
): { node: Node; offset: number } | "end" | null {
  const selection = window.getSelection();
  if (!selection || !selection.isCollapsed || !selection.anchorNode) return null;
  const node = selection.anchorNode;
  if (content.contains(node) || !block.contains(node)) return null;
  if (node !== block) return { node, offset: selection.anchorOffset };
  const children = Array.from(block.childNodes);
  const contentAt = children.indexOf(content);
  if (selection.anchorOffset <= contentAt) {
    const movedBefore = children.slice(0, selection.anchorOffset).filter((child) => isStray(child)).length;
    return { node: content, offset: Math.min(movedBefore, leading) };
  }
  return "end";
}
