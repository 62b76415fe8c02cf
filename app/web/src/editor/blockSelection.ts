// Whole blocks selected as a run (Escape in a block, or shift-clicking
// another): the run is marked on the page, moves with Shift+Arrow, moves
// its blocks with Ctrl/Cmd+Shift+Arrow, is copied or cut as Markdown and
// deleted whole. Any other key ends it.
import { serializeBlocks } from "../markdown/blocks";
import { editableArea, placeCaret, selectionRange } from "./caret";
import { readBlock, renderBlock, type PageContext } from "./pageDom";
import { nextElement, previousElement, topBlocks } from "./sections";

interface SelectedRun {
  // Indexes of the page's top-level blocks: where the run began and where it ends now.
  anchor: number;
  focus: number;
}

export interface BlockSelectionDeps {
  page: HTMLElement;
  context: PageContext;
  // A structural change: snapshot, change, commit.
  structural(change: () => void): void;
  writeClipboard?(text: string): Promise<unknown>;
}

export class BlockSelection {
  private selection: SelectedRun | null = null;

  constructor(private readonly deps: BlockSelectionDeps) {}

  get active(): boolean {
    return this.selection !== null;
  }

  // The selected blocks in page order; none without a selection.
  run(): HTMLElement[] {
    if (!this.selection) return [];
    const { anchor, focus } = this.selection;
    return topBlocks(this.deps.page).slice(Math.min(anchor, focus), Math.max(anchor, focus) + 1);
  }

  // Selects the top-level block that holds `block`.
  selectAround(block: HTMLElement): void {
    const top = topBlocks(this.deps.page).findIndex((b) => b.contains(block));
    this.select({ anchor: top, focus: top });
  }

  // Forgets the run without touching the page (its blocks are being replaced).
  forget(): void {
    this.selection = null;
  }

  // Ends the selection; with `caretAt`, the caret goes to the end (or the
  // start) of that top-level block.
  end(caretAt?: number, atEnd = true): void {
    if (!this.selection) return;
    this.selection = null;
    const page = this.deps.page;
    for (const b of page.querySelectorAll(".vq-block--selected")) b.classList.remove("vq-block--selected");
    if (caretAt === undefined) return;
    const block = topBlocks(page)[caretAt];
    const area = block ? editableArea(block) : null;
    if (area) placeCaret(area, atEnd ? Number.MAX_SAFE_INTEGER : 0);
  }

  // A mouse press: a plain one ends the selection; a shifted one selects
  // from the caret's block (or the selection's start) to the pressed one.
  onMouseDown(event: MouseEvent): void {
    if (this.selection && !event.shiftKey) this.end();
    if (!event.shiftKey) return;
    const page = this.deps.page;
    const target = event.target as HTMLElement;
    const range = selectionRange(page);
    const from = range ? topBlocks(page).findIndex((b) => b.contains(range.startContainer)) : -1;
    const to = topBlocks(page).findIndex((b) => b.contains(target));
    if (to >= 0 && (from >= 0 || this.selection)) {
      event.preventDefault();
      this.select({ anchor: this.selection?.anchor ?? from, focus: to });
    }
  }

  // Whether the key was handled by the selection (call only while active).
  onKeyDown(event: KeyboardEvent): boolean {
    const selection = this.selection!;
    const count = topBlocks(this.deps.page).length;
    const command = event.metaKey || event.ctrlKey;
    const [from, to] = [Math.min(selection.anchor, selection.focus), Math.max(selection.anchor, selection.focus)];
    const arrow = event.key === "ArrowUp" ? -1 : event.key === "ArrowDown" ? 1 : 0;
    if (arrow && event.shiftKey && !command) {
      event.preventDefault();
      this.select({ anchor: selection.anchor, focus: Math.min(count - 1, Math.max(0, selection.focus + arrow)) });
      return true;
    }
    if (arrow && event.shiftKey && command) {
      event.preventDefault();
      const run = this.run();
      if (arrow < 0 && from > 0) previousElement(run[0])!.before(...run);
      else if (arrow > 0 && to < count - 1) nextElement(run[run.length - 1])!.after(...run);
      else return true;
      this.deps.structural(() => undefined);
      this.select({ anchor: selection.anchor + arrow, focus: selection.focus + arrow });
      return true;
    }
    if (event.key === "Backspace" || event.key === "Delete") {
      event.preventDefault();
      this.remove();
      return true;
    }
    if (command && (event.key === "c" || event.key === "x")) {
      event.preventDefault();
      const markdown = serializeBlocks(this.run().map((b) => readBlock(b)));
      void this.deps.writeClipboard?.(markdown);
      if (event.key === "x") this.remove();
      return true;
    }
    if (arrow) {
      event.preventDefault();
      this.end(arrow < 0 ? from : to, arrow > 0);
      return true;
    }
    if (event.key === "Enter" || event.key === "Escape") {
      event.preventDefault();
      this.end(selection.focus);
      return true;
    }
    if (["Shift", "Meta", "Control", "Alt"].includes(event.key)) return true;
    this.end(selection.focus);
    return false;
  }

  private select(selection: SelectedRun): void {
    this.selection = selection;
    window.getSelection()?.removeAllRanges();
    const [from, to] = [Math.min(selection.anchor, selection.focus), Math.max(selection.anchor, selection.focus)];
    topBlocks(this.deps.page).forEach((b, i) => b.classList.toggle("vq-block--selected", i >= from && i <= to));
  }

  // Deletes the run; the caret goes to the end of the block before it, or
  // the start of the one after, or a new empty paragraph.
  private remove(): void {
    const run = this.run();
    if (!run.length) return;
    const { page, context } = this.deps;
    this.deps.structural(() => {
      const before = previousElement(run[0]) as HTMLElement | null;
      const after = nextElement(run[run.length - 1]) as HTMLElement | null;
      this.selection = null;
      for (const b of run) b.remove();
      let target = before ?? after;
      if (!target) {
        target = renderBlock({ type: "paragraph", text: "" }, context);
        page.append(target);
      }
      const area = editableArea(target);
      if (area) placeCaret(area, before ? Number.MAX_SAFE_INTEGER : 0);
    });
  }
}
