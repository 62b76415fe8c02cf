// The editor's keys: each key goes first to what is open (the block
// selection, the "/" menu, a table), then to the block at the caret (Escape
// selects it, Tab indents a list or a code line), then to the chords of
// shortcuts.ts, and last to typing's own triggers ("/" opens the menu,
// "@date" the date popover, a Markdown marker turns the block, Enter splits).
import { editorChordCommand, type EditorCommand } from "../shortcuts/shortcuts";
import { blockMarkerShortcut, isListType } from "./editorRules";
import { contentOf, renderBlock, type PageContext } from "./pageDom";
import { blockOf, caretIntoBlock, offsetIn, placeCaret, positionAt, selectionRange } from "./caret";
import { clearFormatting } from "./inlineFormat";
import { keepRangeLive, settleSelection } from "./liveBlocks";
import { canTurnInto, dateTriggerBefore, slashOpensAt } from "./menuRules";
import type { BlockCommands } from "./blockCommands";
import type { BlockSelection } from "./blockSelection";
import type { DatePopover } from "./datePopover";
import type { LinkTools } from "./linkTools";
import type { SlashMenu } from "./slashMenu";
import type { TableEditing } from "./tableEditing";

export interface EditorKeyboardDeps {
  page: HTMLElement;
  context: PageContext;
  blocks: BlockSelection;
  commands: BlockCommands;
  slash: SlashMenu;
  date: DatePopover;
  tables: TableEditing;
  links: LinkTools;
  // A structural change: snapshot, change, commit.
  structural(change: () => void): void;
  commit(): void;
  undo(): void;
  redo(): void;
  // Renders the blocks of a long document not rendered yet.
  finishRender(): void;
  // Whether an input method is composing.
  isComposing(): boolean;
  onZoom?(direction: "in" | "out"): void;
  onQuote?(text: string): void;
}

export class EditorKeyboard {
  // The selection moved to where the page was not laid out (see onKeyDown).
  private selectionUnsettled = false;

  constructor(private readonly deps: EditorKeyboardDeps) {}

  // The selection changed; `unlaid` when it moved where the page was not laid out.
  selectionMoved(unlaid: boolean): void {
    if (unlaid) this.selectionUnsettled = true;
  }

  onKeyDown(event: KeyboardEvent): void {
    const { page, blocks } = this.deps;
    caretIntoBlock(page, () => renderBlock({ type: "paragraph", text: "" }, this.deps.context));
    // A selection set where the page was not laid out is set again now
    // that it is, before the key edits at it (see settleSelection).
    if (keepRangeLive(page, selectionRange(page)) || this.selectionUnsettled) settleSelection();
    this.selectionUnsettled = false;
    if (this.deps.isComposing() || event.isComposing) return;
    // Keys beyond typing a character may act on blocks not yet rendered.
    if (event.key.length !== 1 || event.metaKey || event.ctrlKey || event.altKey) this.deps.finishRender();
    if (blocks.active && blocks.onKeyDown(event)) return;
    if (this.deps.slash.onKeyDown(event)) return;
    if (this.deps.tables.onKeyDown(event)) return;
    const range = selectionRange(page);
    const block = range ? blockOf(range.startContainer, page) : null;
    if (block && this.onBlockKey(event, block)) return;
    const command = editorChordCommand({
      key: event.key,
      meta: event.metaKey,
      ctrl: event.ctrlKey,
      alt: event.altKey,
      shift: event.shiftKey,
    });
    if (command) {
      event.preventDefault();
      this.run(command);
      return;
    }
    if (!block || !range || event.metaKey || event.ctrlKey || event.altKey) return;
    this.onTyping(event, block, range);
  }

  // Escape and Tab on the caret's block; whether the key was taken.
  private onBlockKey(event: KeyboardEvent, block: HTMLElement): boolean {
    if (event.key === "Escape") {
      event.preventDefault();
      this.deps.blocks.selectAround(block);
      return true;
    }
    if (event.key !== "Tab") return false;
    if (block.dataset.type === "code") {
      event.preventDefault();
      this.deps.commands.codeTab(event.shiftKey);
      return true;
    }
    if (isListType(block.dataset.type)) {
      event.preventDefault();
      this.deps.commands.indent(block, event.shiftKey ? -1 : 1);
      return true;
    }
    return false;
  }

  // Typing's own triggers in the caret's block.
  private onTyping(event: KeyboardEvent, block: HTMLElement, range: Range): void {
    const { commands } = this.deps;
    if (event.key === "/" && this.openSlash(block, range)) {
      event.preventDefault();
      return;
    }
    if ((event.key === " " || event.key === "Enter") && this.openDate(block, range)) {
      event.preventDefault();
      return;
    }
    if ((event.key === " " || (event.key === "Enter" && !event.shiftKey)) && block.dataset.type === "paragraph") {
      const content = contentOf(block);
      const shortcut = content
        ? blockMarkerShortcut(content.textContent ?? "", event.key === " " ? " " : "Enter")
        : null;
      if (shortcut) {
        event.preventDefault();
        commands.applyMarker(block, shortcut.block, shortcut.paragraphAfter);
        return;
      }
    }
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      if (block.dataset.type === "code") commands.insertPlainText("\n");
      else commands.enter(block);
    }
  }

  private run(command: EditorCommand): void {
    const { page, blocks, commands } = this.deps;
    switch (command.kind) {
      case "undo":
        return this.deps.undo();
      case "redo":
        return this.deps.redo();
      case "inline":
        if (blocks.active) return;
        return this.deps.structural(() => document.execCommand(command.mark));
      case "code":
        return commands.inlineCode();
      case "clearFormatting": {
        const range = selectionRange(page);
        if (!range || range.collapsed || blocks.active) return;
        return this.deps.structural(() => void clearFormatting(range, page));
      }
      case "selectAll": {
        const range = document.createRange();
        range.selectNodeContents(page);
        window.getSelection()?.removeAllRanges();
        window.getSelection()?.addRange(range);
        return;
      }
      case "zoom":
        return this.deps.onZoom?.(command.direction);
      case "quote": {
        const text = window.getSelection()?.toString() ?? "";
        if (text.trim()) this.deps.onQuote?.(text);
        return;
      }
      case "moveBlock":
        return commands.moveCaretBlock(command.direction);
      case "blockStyle":
        return commands.blockStyle(command.style);
      case "link":
        return this.deps.links.openUrl("link");
    }
  }

  // A "/" typed at the start of a text block's text or after white space
  // goes in and opens the menu.
  private openSlash(block: HTMLElement, range: Range): boolean {
    const area = contentOf(block);
    if (!range.collapsed || !area || !area.contains(range.startContainer) || !canTurnInto(block.dataset.type))
      return false;
    const offset = offsetIn(area, range.startContainer, range.startOffset);
    if (!slashOpensAt(area.textContent ?? "", offset)) return false;
    this.deps.commands.insertPlainText("/");
    // The webview keeps a typed trailing blank as a no-break space; with
    // the "/" after it, it is an ordinary blank again.
    const before = offset > 0 ? positionAt(area, offset) : null;
    if (before?.node.nodeType === Node.TEXT_NODE && (before.node as Text).data[before.offset - 1] === "\u00a0") {
      (before.node as Text).replaceData(before.offset - 1, 1, " ");
      placeCaret(area, offset + 1);
    }
    this.deps.slash.open(block, offset);
    return true;
  }

  // Space or Enter right after "@date" opens the date popover.
  private openDate(block: HTMLElement, range: Range): boolean {
    const area = contentOf(block);
    if (!range.collapsed || !area || !area.contains(range.startContainer) || !canTurnInto(block.dataset.type))
      return false;
    const text = area.textContent ?? "";
    const offset = offsetIn(area, range.startContainer, range.startOffset);
    if (!dateTriggerBefore(text, offset)) return false;
    const token = text.slice(0, offset).split("@date").length - 2;
    this.deps.commit();
    this.deps.date.open(block, token);
    return true;
  }
}
