// The editor's commands on the caret's block, whichever key, menu or tool
// asks for them: Enter's split, list indents, Markdown marker shortcuts,
// moving a block, block styles, inline code, plain text and code tabs, the
// "/" menu's picks, new blocks and tables, and a formula's source to edit.
// Each takes its own snapshot and commits (through `structural`) where it
// changes the page's structure.
import type { DocBlock } from "../markdown/docModel";
import { enterAction, isListType } from "./editorRules";
import { contentOf, fillArea, keepLine, readBlock, renderBlock, type PageContext } from "./pageDom";
import { blockOf, caretPlace, editableArea, offsetIn, placeCaret, positionAt, selectionRange } from "./caret";
import { toggleInlineCode } from "./inlineFormat";
import { nextElement, previousElement, topBlocks } from "./sections";
import { canTurnInto, type BlockStyle, type SlashMenuItem } from "./menuRules";
import {
  caretIntoFirstHeader,
  insertBlocks,
  newMathParagraph,
  newTable,
  newToggle,
  turnInto,
  turnIntoCode,
} from "./blockActions";

export interface BlockCommandsDeps {
  page: HTMLElement;
  context: PageContext;
  // A structural change: snapshot, change, commit.
  structural(change: () => void): void;
  // The snapshot an edit about to happen goes back to.
  takeSnapshot(): void;
  // The caret's blocks are to be read back at the next commit.
  markDirty(): void;
  // That block is to be read back at the next commit.
  markTyped(block: HTMLElement): void;
  // The commit after a pause in typing.
  scheduleCommit(): void;
  scheduleHighlight(block: HTMLElement): void;
  // Whether whole blocks are selected (inline changes then do nothing).
  blocksSelected(): boolean;
  // The image address field of the link tools.
  openImage(): void;
}

export class BlockCommands {
  constructor(private readonly deps: BlockCommandsDeps) {}

  // Text typed at the caret, over the selection, without formatting.
  insertPlainText(text: string): void {
    const { page } = this.deps;
    this.deps.takeSnapshot();
    this.deps.markDirty();
    const range = selectionRange(page);
    if (!range) return;
    range.deleteContents();
    const node = document.createTextNode(text);
    range.insertNode(node);
    const block = blockOf(node, page);
    const area = block ? editableArea(block) : null;
    if (area) {
      const offset = offsetIn(area, node, node.length);
      // A newline at the very end of a code source shows no new line unless
      // another follows; read-back drops that last one.
      if (block?.dataset.type === "code" && text.endsWith("\n") && offset === (area.textContent ?? "").length)
        area.append("\n");
      area.normalize();
      placeCaret(area, offset);
    }
    if (block?.dataset.type === "code") this.deps.scheduleHighlight(block);
    this.deps.scheduleCommit();
  }

  inlineCode(): void {
    const range = selectionRange(this.deps.page);
    if (!range || this.deps.blocksSelected()) return;
    this.deps.takeSnapshot();
    if (toggleInlineCode(range, this.deps.page)) this.deps.structural(() => undefined);
  }

  // Tab in a code block: two blanks in, or (outdent) up to two out of the line.
  codeTab(outdent: boolean): void {
    if (!outdent) return this.insertPlainText("  ");
    const range = selectionRange(this.deps.page);
    if (!range) return;
    const block = blockOf(range.startContainer, this.deps.page)!;
    const area = editableArea(block)!;
    const offset = offsetIn(area, range.startContainer, range.startOffset);
    const source = area.textContent ?? "";
    const lineStart = source.lastIndexOf("\n", offset - 1) + 1;
    const blanks = /^ {0,2}/.exec(source.slice(lineStart))![0].length;
    if (!blanks) return;
    this.deps.structural(() => {
      area.textContent = source.slice(0, lineStart) + source.slice(lineStart + blanks);
      placeCaret(area, Math.max(lineStart, offset - blanks));
    });
    this.deps.scheduleHighlight(block);
  }

  // One level deeper (never more than one below the item above) or shallower.
  indent(block: HTMLElement, step: 1 | -1): void {
    this.deps.structural(() => {
      const depth = Number(block.dataset.depth ?? 0);
      const above = previousElement(block) as HTMLElement | null;
      const limit = above && isListType(above.dataset.type) ? Number(above.dataset.depth ?? 0) + 1 : 0;
      const next = step > 0 ? Math.min(depth + 1, limit) : Math.max(0, depth - 1);
      setDepth(block, Math.max(0, next));
    });
  }

  // A Markdown marker typed at a paragraph's start ("# ", "- ", "```"…)
  // turns it into the block it marks.
  applyMarker(block: HTMLElement, model: DocBlock, paragraphAfter: boolean): void {
    this.deps.structural(() => {
      const replacement = renderBlock(model, this.deps.context);
      block.replaceWith(replacement);
      if (paragraphAfter) {
        const paragraph = renderBlock({ type: "paragraph", text: "" }, this.deps.context);
        replacement.after(paragraph);
        placeCaret(contentOf(paragraph)!, 0);
      } else {
        const area = editableArea(replacement);
        if (area) placeCaret(area, 0);
      }
    });
  }

  // Enter in a text block (see enterAction).
  enter(block: HTMLElement): void {
    this.deps.structural(() => this.enterIn(block));
  }

  // Ctrl/Cmd+Shift+Arrow: the caret's top-level block past its neighbour.
  moveCaretBlock(direction: "up" | "down"): void {
    this.deps.structural(() => {
      const page = this.deps.page;
      const range = selectionRange(page);
      const inner = range ? blockOf(range.startContainer, page) : null;
      const block = topBlocks(page).find((b) => inner && b.contains(inner));
      if (!block) return;
      const caret = caretPlace(page);
      const area = inner ? editableArea(inner) : null;
      const above = previousElement(block);
      const below = nextElement(block);
      if (direction === "up" && above) above.before(block);
      else if (direction === "down" && below) below.after(block);
      if (area) placeCaret(area, caret.offset);
    });
  }

  // A block style chord ("paragraph", "heading:<level>", "task", "ordered",
  // "bullet") on the caret's block, its text kept.
  blockStyle(style: string): void {
    this.deps.structural(() => {
      const page = this.deps.page;
      const range = selectionRange(page);
      const block = range ? blockOf(range.startContainer, page) : null;
      const content = block ? contentOf(block) : null;
      if (!block || !content || block.dataset.type === "toggle") return;
      const offset = caretPlace(page).offset;
      const depth = Number(block.dataset.depth ?? 0);
      const model: DocBlock =
        style === "paragraph"
          ? { type: "paragraph", text: "" }
          : style.startsWith("heading:")
            ? { type: "heading", level: Number(style.slice(8)), text: "" }
            : style === "task"
              ? { type: "task", checked: false, text: "", depth }
              : style === "ordered"
                ? { type: "ordered", number: 1, text: "", depth }
                : { type: "bullet", text: "", depth };
      const replacement = renderBlock(model, this.deps.context);
      fillArea(contentOf(replacement)!, Array.from(content.childNodes));
      block.replaceWith(replacement);
      placeCaret(contentOf(replacement)!, offset);
    });
  }

  // The "/" menu's pick: the typed "/query" goes, then the item acts.
  pickSlash(item: SlashMenuItem, block: HTMLElement, from: number, to: number): void {
    const area = contentOf(block);
    if (!area) return;
    const { context } = this.deps;
    this.deps.structural(() => {
      const start = positionAt(area, from);
      const end = positionAt(area, to);
      const range = document.createRange();
      range.setStart(start.node, start.offset);
      range.setEnd(end.node, end.offset);
      range.deleteContents();
      keepLine(area);
      placeCaret(area, from);
    });
    const current = block.isConnected ? block : null;
    const action = item.action;
    switch (action.kind) {
      case "turn":
        return this.turnBlock(current, action.style, from);
      case "code":
        return this.deps.structural(() => current && void turnIntoCode(current, context));
      case "toggle":
        return this.insertNew([newToggle(context, action.level)], current, (toggle) => contentOf(toggle));
      case "divider": {
        const paragraph = renderBlock({ type: "paragraph", text: "" }, context);
        return this.insertNew([renderBlock({ type: "divider" }, context), paragraph], current, () =>
          contentOf(paragraph),
        );
      }
      case "table":
        return this.insertTable(current);
      case "math": {
        const paragraph = newMathParagraph(context);
        this.deps.markTyped(paragraph);
        return this.insertNew([paragraph], current, () => contentOf(paragraph), 2);
      }
      case "image":
        return this.deps.openImage();
    }
  }

  insertTable(at: HTMLElement | null): void {
    const table = newTable(this.deps.context);
    this.deps.structural(() => {
      insertBlocks(this.deps.page, at, [table]);
      this.deps.page.focus();
      caretIntoFirstHeader(table);
    });
  }

  // The block in another style, the caret at `offset` of its text (by
  // default where it is, else at the end).
  turnBlock(block: HTMLElement | null, style: BlockStyle, offset?: number): void {
    if (!block?.isConnected || !canTurnInto(block.dataset.type)) return;
    const area = contentOf(block);
    const range = selectionRange(this.deps.page);
    const at =
      offset ??
      (range && area?.contains(range.startContainer)
        ? offsetIn(area, range.startContainer, range.startOffset)
        : Number.MAX_SAFE_INTEGER);
    this.deps.page.focus();
    this.deps.structural(() => void turnInto(block, style, this.deps.context, at));
  }

  // The top-level block that holds `block`.
  topOf(block: HTMLElement): HTMLElement | null {
    return topBlocks(this.deps.page).find((b) => b.contains(block)) ?? null;
  }

  // Clicking a formula shows its source to edit; the commit's repairs turn it
  // back into a formula once the caret leaves.
  editMath(math: HTMLElement): void {
    const source = math.dataset.math ?? "";
    const { page, context } = this.deps;
    this.deps.structural(() => {
      if (math.classList.contains("vq-block")) {
        const paragraph = renderBlock({ type: "paragraph", text: "" }, context);
        contentOf(paragraph)!.textContent = "$$" + source.replace(/\s*\n\s*/g, " ") + "$$";
        math.replaceWith(paragraph);
        this.deps.markTyped(paragraph);
        placeCaret(contentOf(paragraph)!, Number.MAX_SAFE_INTEGER);
      } else {
        const text = document.createTextNode("$" + source + "$");
        const block = blockOf(math, page);
        math.replaceWith(text);
        if (block) this.deps.markTyped(block);
        const range = document.createRange();
        range.setStartAfter(text);
        window.getSelection()?.removeAllRanges();
        window.getSelection()?.addRange(range);
      }
    });
  }

  // New blocks at the caret's block (see insertBlocks); the caret goes to
  // `caretArea` of the first at `offset`.
  private insertNew(
    blocks: HTMLElement[],
    at: HTMLElement | null,
    caretArea: (first: HTMLElement) => HTMLElement | null,
    offset = 0,
  ): void {
    this.deps.structural(() => {
      insertBlocks(this.deps.page, at, blocks);
      const area = caretArea(blocks[0]);
      this.deps.page.focus();
      if (area) placeCaret(area, offset);
    });
  }

  private enterIn(block: HTMLElement): void {
    const page = this.deps.page;
    let range = selectionRange(page);
    if (!range) return;
    if (!range.collapsed) {
      range.deleteContents();
      range = selectionRange(page)!;
    }
    const area = editableArea(block);
    const text = area?.textContent ?? "";
    const offset = area ? offsetIn(area, range.startContainer, range.startOffset) : 0;
    const action = enterAction(readBlock(block), text, offset);
    const fresh = (model: DocBlock) => renderBlock(model, this.deps.context);
    switch (action.kind) {
      case "replace": {
        const replacement = fresh(action.block);
        block.replaceWith(replacement);
        placeCaret(editableArea(replacement)!, 0);
        return;
      }
      case "split": {
        const tail = document.createRange();
        tail.setStart(range.startContainer, range.startOffset);
        tail.setEnd(area!, area!.childNodes.length);
        const moved = tail.extractContents();
        const next = fresh(action.block);
        const nextArea = editableArea(next)!;
        fillArea(nextArea, (moved.textContent ?? "") || moved.querySelector("img,[data-math]") ? [moved] : []);
        keepLine(area!);
        block.after(next);
        this.deps.markTyped(block);
        this.deps.markTyped(next);
        placeCaret(nextArea, 0);
        return;
      }
      case "paragraphAbove":
        block.before(fresh({ type: "paragraph", text: "" }));
        return;
      case "paragraphBelow":
      case "paragraphAfterToggle": {
        const paragraph = fresh({ type: "paragraph", text: "" });
        block.after(paragraph);
        placeCaret(contentOf(paragraph)!, 0);
        return;
      }
    }
  }
}

function setDepth(block: HTMLElement, depth: number): void {
  block.dataset.depth = String(depth);
  block.style.setProperty("--vq-depth", String(depth));
}
