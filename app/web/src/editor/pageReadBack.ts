// Reading the page back for a commit. The element tree is the live model:
// the page's mutations say which top-level blocks changed, and only those
// are read again; blocks being typed in are read as typed, and the commit's
// repairs turn what was typed into blocks and formatting once the caret has
// left it.
import type { DocBlock } from "../markdown/docModel";
import { allBlocks, blockOf, caretPlace, restoreCaret, selectionRange, type CaretPlace } from "./caret";
import type { CommitPage } from "./documentCommit";
import { contentOf, readBlocksOf, type PageContext } from "./pageDom";
import { placeholderFor } from "./placeholders";
import { repairTyped, typedInPage } from "./typedMarkdown";
import { adoptStrayText } from "./strayText";
import { cellReadings } from "./tableDom";
import { runWhenIdle } from "./idleWork";
import { holdsTops, isSection, regroup, topNodes, topOf } from "./sections";

// The attributes read-back depends on: a change to any of them (or to the
// text and elements) makes a block be read again.
const READ_BACK_ATTRIBUTES = [
  "data-type",
  "data-level",
  "data-depth",
  "data-number",
  "data-checked",
  "data-variant",
  "data-lang",
  "data-math",
  "data-open",
  "data-href",
  "data-src",
  "data-color",
  "data-bg",
  "data-wikilink",
  "alt",
  "href",
];

export class PageReadBack implements CommitPage {
  // What each unchanged top-level block read back as at the last commit.
  private readCache = new WeakMap<HTMLElement, DocBlock>();
  private readonly changes: MutationObserver;
  private readonly changedTops = new Set<HTMLElement>();
  // The top-level blocks changed before the repairs of the running commit.
  private repaired = new Set<HTMLElement>();
  // Blocks being typed in (a render drops those it removed).
  private readonly typed = new Set<HTMLElement>();
  private activeBlock: HTMLElement | null = null;
  private readonly isTyped = (block: HTMLElement) => this.typed.has(block);
  // Top-level elements were added or removed since the last `regroup`.
  private regroupDue = false;
  private stopRegroup: (() => void) | null = null;
  // The top-level nodes being read ahead (see readAhead).
  private aheadTops: Node[] = [];

  constructor(
    private readonly page: HTMLElement,
    private readonly context: PageContext,
    readonly completeRender: () => void,
    // Called when `regroup` moved blocks between sections.
    private readonly regrouped: () => void = () => undefined,
  ) {
    this.changes = new MutationObserver((records) => this.note(records));
    this.changes.observe(page, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: READ_BACK_ATTRIBUTES,
    });
  }

  destroy(): void {
    this.cancelRegroup();
    this.changes.disconnect();
  }

  // A block being typed in: read as typed, repaired once the caret leaves.
  markTyped(block: HTMLElement): void {
    this.typed.add(block);
  }

  // The page was rendered afresh: nothing read before stands.
  forget(): void {
    this.changes.takeRecords();
    this.changedTops.clear();
    this.readCache = new WeakMap();
    this.activeBlock = null;
    this.regroupDue = false;
    this.cancelRegroup();
    for (const block of this.typed) if (!block.isConnected) this.typed.delete(block);
  }

  // Notes the mutations made so far.
  noteChanges(): void {
    this.note(this.changes.takeRecords());
  }

  // Drops the mutations made so far: what they added is not read yet anyway.
  ignoreChanges(): void {
    this.changes.takeRecords();
  }

  adoptStrayText(): void {
    // Keys typed beside a content area are text too (strayText.ts).
    for (const block of typedInPage(this.page, this.typed)) adoptStrayText(block);
  }

  caretPlace(): CaretPlace {
    return caretPlace(this.page);
  }

  restoreCaret(place: CaretPlace): void {
    restoreCaret(this.page, place);
  }

  repair(caret: CaretPlace): CaretPlace | null {
    this.repaired = this.takeChangedBlocks(new Set());
    return repairTyped(this.page, this.context, this.typed, caret);
  }

  readBack(): DocBlock[] {
    this.refreshPlaceholders(this.takeChangedBlocks(this.repaired));
    this.repaired = new Set();
    const blocks = this.readPage();
    this.takeChangedBlocks(new Set());
    if (this.regroupDue && !this.stopRegroup) {
      this.stopRegroup = runWhenIdle(() => {
        this.stopRegroup = null;
        this.regroup();
        return true;
      });
    }
    return blocks;
  }

  // Placeholders of the changed top-level blocks' blocks and of the blocks
  // the caret left and entered.
  refreshPlaceholders(changed: Set<HTMLElement> = new Set()): void {
    const range = selectionRange(this.page);
    const active = range ? blockOf(range.startContainer, this.page) : null;
    const blocks = new Set<HTMLElement>();
    for (const top of changed) {
      if (!top.isConnected || !top.classList.contains("vq-block")) continue;
      blocks.add(top);
      for (const inner of allBlocks(top)) blocks.add(inner);
    }
    if (this.activeBlock?.isConnected) blocks.add(this.activeBlock);
    if (active) blocks.add(active);
    for (const block of blocks) {
      block.classList.toggle("vq-block--active", block === active);
      const area = contentOf(block);
      if (!area) continue;
      const empty = (area.textContent ?? "") === "" && !area.querySelector("img,.vq-math-inline");
      const placeholder = empty ? placeholderFor(block, block === active) : "";
      if (placeholder) area.dataset.placeholder = placeholder;
      else delete area.dataset.placeholder;
    }
    this.activeBlock = active;
  }

  // The top-level blocks the page's mutations touched since the last call;
  // their read-back is forgotten.
  private takeChangedBlocks(into: Set<HTMLElement>): Set<HTMLElement> {
    this.noteChanges();
    for (const block of this.changedTops) into.add(block);
    this.changedTops.clear();
    return into;
  }

  private note(records: MutationRecord[]): void {
    for (const record of records) {
      const target = record.target instanceof Element ? record.target : record.target.parentElement;
      const cell = target?.closest<HTMLElement>("th, td");
      if (cell) cellReadings.delete(cell);
      const nodes: Node[] = [record.target];
      if (record.type === "childList" && holdsTops(record.target, this.page)) {
        this.regroupDue = true;
        for (const added of record.addedNodes) nodes.push(...(isSection(added) ? added.childNodes : [added]));
      }
      for (const node of nodes) {
        const at = topOf(node, this.page);
        if (at && !isSection(at)) {
          this.readCache.delete(at);
          this.changedTops.add(at);
        }
      }
    }
  }

  // Reads the page back into blocks; unchanged top-level blocks come from
  // the cache, blocks being edited (read as typed) never do.
  private readPage(): DocBlock[] {
    const blocks: DocBlock[] = [];
    for (const node of topNodes(this.page)) {
      if (!(node instanceof HTMLElement)) {
        blocks.push(...readBlocksOf([node]));
        continue;
      }
      blocks.push(...this.readTop(node));
    }
    return blocks;
  }

  // A top-level element's blocks, kept for the next commit unless it is
  // being edited.
  private readTop(node: HTMLElement): DocBlock[] {
    const cached = this.readCache.get(node);
    if (cached) return [cached];
    const typed = this.isTyped;
    const read = readBlocksOf([node], typed);
    const editing = typed(node) || (node.dataset.type === "toggle" && allBlocks(node).some(typed));
    if (read.length === 1 && !editing) this.readCache.set(node, read[0]);
    return read;
  }

  // Reads ahead of the next commit, from the top-level element at `from`
  // while `hasTime()` holds (one element at least): the first commit after a
  // render would otherwise read the whole page at once. What is read is what
  // that commit would read, as a later change to an element drops its
  // reading. The index to go on from, or -1 when the page is read.
  readAhead(from: number, hasTime: () => boolean): number {
    // Changes made so far drop their readings before anything is kept.
    this.noteChanges();
    // The page's top-level nodes as the reading began: gathering them walks
    // every section, too much for each slice.
    if (from === 0 || !this.aheadTops.length) this.aheadTops = topNodes(this.page);
    const tops = this.aheadTops;
    let at = from;
    do {
      const node = tops[at];
      if (!node) break;
      if (node instanceof HTMLElement && node.isConnected) this.readTop(node);
      at++;
    } while (hasTime());
    if (at < tops.length) return at;
    this.aheadTops = [];
    return -1;
  }

  // Tidies the page's sections when blocks were added or removed
  // (sections.ts), keeping what is selected in place. Moving a block does
  // not change what it reads back as: the moves are not noted as changes.
  private cancelRegroup(): void {
    this.stopRegroup?.();
    this.stopRegroup = null;
  }

  regroup(): void {
    this.noteChanges();
    if (!this.regroupDue) return;
    this.regroupDue = false;
    const range = selectionRange(this.page);
    const moved = regroup(this.page, (node) => !!range && range.intersectsNode(node));
    this.ignoreChanges();
    if (moved) this.regrouped();
  }
}
