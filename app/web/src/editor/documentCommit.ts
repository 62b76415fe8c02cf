// The editor's text as last committed, and the commit that derives a new one
// from the page: when it runs (after a pause in typing, never within a
// composition), what it reads back, the undo step it records and the change
// it reports. The page itself stays behind `CommitPage`, so that what a
// commit decides is independent of how the page is read.
import type { DocBlock } from "../markdown/docModel";
import { serializeBlocks } from "../markdown/blocks";
import { joinFrontmatter, splitFrontmatterRaw } from "../markdown/frontmatter";
import type { CaretPlace } from "./caret";
import { CommitScheduler } from "./commitScheduler";
import { UndoHistory, type EditorSnapshot } from "./undoHistory";

// What a commit needs of the page, in the order it asks for it.
export interface CommitPage {
  // The whole document on the page: reading back needs every block.
  completeRender(): void;
  // Text typed beside the blocks' content areas joins them.
  adoptStrayText(): void;
  caretPlace(): CaretPlace;
  // Markdown typed by hand becomes blocks and formatting; the caret's new
  // place when that moved it.
  repair(caret: CaretPlace): CaretPlace | null;
  restoreCaret(place: CaretPlace): void;
  // The page as blocks, with its placeholders brought up to date.
  readBack(): DocBlock[];
}

export class DocumentCommit {
  private lastText = "";
  // Whether a text was ever taken: the first one is, even when empty.
  private hasText = false;
  private readonly history: UndoHistory;
  readonly scheduler: CommitScheduler;

  constructor(
    private readonly page: CommitPage,
    private readonly onChange: (text: string) => void,
    options: { undoLimit?: number; delay?: number } = {},
  ) {
    this.history = new UndoHistory(options.undoLimit);
    this.scheduler = new CommitScheduler(() => this.commit(), options.delay);
  }

  get text(): string {
    return this.lastText;
  }

  get undoDepth(): number {
    return this.history.depth;
  }

  // A text from the host: false when the page already shows it. A new one
  // replaces what is pending and what could be undone.
  takeHostText(value: string): boolean {
    if (value === this.lastText && this.hasText) return false;
    this.scheduler.cancel();
    this.history.clear();
    this.lastText = value;
    this.hasText = true;
    return true;
  }

  // A change starts: the state before it is what undo goes back to.
  beginChange(): void {
    this.history.begin(() => this.snapshot());
  }

  // A change that turned out to change nothing.
  abandonChange(): void {
    this.history.abandon();
  }

  commit(): void {
    this.page.completeRender();
    if (!this.scheduler.start()) return;
    this.page.adoptStrayText();
    const caret = this.page.caretPlace();
    const moved = this.page.repair(caret);
    if (moved) this.page.restoreCaret(moved);
    const text = this.textOf(this.page.readBack());
    const before = this.history.takePending({ text: this.lastText, caret });
    if (text === this.lastText) return;
    this.history.record(before);
    this.lastText = text;
    this.onChange(text);
  }

  // Runs a pending commit at once; the new text, or nothing when none was
  // pending or the text did not change.
  flush(): string | undefined {
    if (!this.scheduler.isPending) return undefined;
    const before = this.lastText;
    this.commit();
    return this.lastText !== before ? this.lastText : undefined;
  }

  // The state to show after an undo or a redo, already reported as the new
  // text; none when there is no step to take.
  undo(): EditorSnapshot | undefined {
    this.flush();
    return this.apply(this.history.undo(() => this.snapshot()));
  }

  redo(): EditorSnapshot | undefined {
    this.flush();
    return this.apply(this.history.redo(() => this.snapshot()));
  }

  // Blocks as the document's text: the frontmatter is not on the page and
  // is kept as it was.
  private textOf(blocks: DocBlock[]): string {
    const raw = splitFrontmatterRaw(this.lastText).raw;
    return joinFrontmatter(raw, serializeBlocks(blocks));
  }

  private snapshot(): EditorSnapshot {
    return { text: this.lastText, caret: this.page.caretPlace() };
  }

  private apply(entry: EditorSnapshot | undefined): EditorSnapshot | undefined {
    if (!entry) return undefined;
    this.lastText = entry.text;
    this.hasText = true;
    this.onChange(entry.text);
    return entry;
  }
}
