// The block editor's behaviour on one editable page: rendering from text,
// undo and redo, the mouse, images, code highlighting, toggles and tasks,
// and the wiring of its parts: the keyboard (editorKeyboard.ts), the block
// selection (blockSelection.ts), the block commands (blockCommands.ts), the
// clipboard, tables, links and menus. The element tree is the live model;
// Markdown is derived from it by the commit (documentCommit.ts,
// pageReadBack.ts).
import type { DocBlock } from "../markdown/docModel";
import { parseDocument } from "../markdown/blocks";
import { splitFrontmatterRaw } from "../markdown/frontmatter";
import {
  contentOf,
  ensureCodeBar,
  fillLanguageSelect,
  readBlock,
  renderBlock,
  setToggleOpen,
  tableContext,
  typesetPending,
  type PageContext,
} from "./pageDom";
import {
  allBlocks,
  blockOf,
  caretPlace,
  editableArea,
  offsetIn,
  placeCaret,
  placeCaretAtEnd,
  restoreCaret,
  selectionRange,
} from "./caret";
import { highlightTokens, paintTokens } from "./highlight";
import { TableEditing } from "./tableEditing";
import { BlockSelection } from "./blockSelection";
import { BlockCommands } from "./blockCommands";
import { EditorKeyboard } from "./editorKeyboard";
import { SlashMenu } from "./slashMenu";
import { DatePopover } from "./datePopover";
import { LinkTools } from "./linkTools";
import { Toolbar, type ToolbarAction } from "./toolbar";
import { BlockHandles } from "./blockHandles";
import { closeEditorMenu } from "./editorMenu";
import { applyColor } from "./inlineFormat";
import { placeCaretWhereClicked } from "./clickedCaret";
import { keepRangeLive } from "./liveBlocks";
import { runWhenIdle } from "./idleWork";
import { appendGrouped, isSection, topBlocks } from "./sections";
import { EditorClipboard, fromFile } from "./editorClipboard";
import type { EditorSnapshot } from "./undoHistory";
import { DocumentCommit } from "./documentCommit";
import { PageReadBack } from "./pageReadBack";
import { placeholderFor } from "./placeholders";
import { blockStyleOf } from "./menuRules";
import { deleteBlock, duplicateBlock } from "./blockActions";

export const HIGHLIGHT_DELAY_MS = 180;
// Blocks of a long document rendered before the first frame, and per task after.
const FIRST_RENDER_BLOCKS = 160;
const RENDER_STEP_BLOCKS = 240;

export interface EditorOptions {
  onChange(text: string): void;
  onBlur?(text: string | undefined): void;
  onOpenLink?(target: string): void;
  onOpenUrl?(url: string): void;
  onQuote?(text: string): void;
  onZoom?(direction: "in" | "out"): void;
  docPath?: string;
  // Saves an image's bytes ("fs/writeFileBase64").
  writeImage?(path: string, base64: string): Promise<unknown>;
  // Reads an image file dropped from the desktop, by its path; rejects with
  // the reason when the file is not one to insert.
  readDroppedImage?(path: string): Promise<DroppedImage>;
  writeClipboard?(text: string): Promise<unknown>;
  resolveImage?(src: string, docPath: string | undefined): string;
  // Where the toolbar is built, and the scrolling element that holds the
  // page and its block handles.
  toolbar?: HTMLElement;
  overlay?: HTMLElement;
}

// An image file read by the shell: its name, type and bytes in Base64.
export interface DroppedImage {
  name: string;
  mimeType: string;
  data: string;
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Whether an HTML drop carries files the page is not given: a drag from the
// desktop shows the page only addresses it may not read (or file addresses),
// and the shell hands over the paths instead.
function isDesktopFileDrop(data: DataTransfer): boolean {
  if (data.types.includes("Files")) return true;
  if (!data.types.includes("text/uri-list")) return false;
  const uris = data
    .getData("text/uri-list")
    .split(/\r?\n/)
    .filter((line) => line && !line.startsWith("#"));
  return uris.every((uri) => uri.startsWith("file:"));
}

export class EditorController {
  private readonly highlightTimers = new Map<HTMLElement, number>();
  private readonly blocks: BlockSelection;
  private readonly commands: BlockCommands;
  private readonly keyboard: EditorKeyboard;
  private readonly context: PageContext;
  private readonly detach: (() => void)[] = [];
  private shown: IntersectionObserver | null = null;
  private readonly readBack: PageReadBack;
  private readonly documentCommit: DocumentCommit;
  private readonly tables: TableEditing;
  private readonly clipboard: EditorClipboard;
  private prepared = new WeakSet<HTMLElement>();
  private rendering: { blocks: DocBlock[]; at: number } | null = null;
  private renderTimer: number | undefined;
  private stopReadAhead: (() => void) | null = null;
  private readonly slash: SlashMenu;
  private readonly date: DatePopover;
  private readonly links: LinkTools;
  private readonly toolbar: Toolbar | null;
  private readonly handles: BlockHandles | null;
  // The last selection inside the page, for tools used after focus moved.
  private lastRange: Range | null = null;

  constructor(
    private readonly page: HTMLElement,
    private readonly options: EditorOptions,
  ) {
    this.context = {
      resolveImage: (src) => (options.resolveImage ? options.resolveImage(src, options.docPath) : src),
    };
    page.contentEditable = "true";
    page.classList.add("vq-editor-page");
    page.setAttribute("role", "textbox");
    page.setAttribute("aria-multiline", "true");
    page.lang = "en-US";
    page.spellcheck = false;
    page.setAttribute("autocorrect", "on");
    page.setAttribute("autocapitalize", "sentences");
    this.readBack = new PageReadBack(
      page,
      this.context,
      () => this.finishRender(),
      () => this.watchSections(),
    );
    this.documentCommit = new DocumentCommit(this.readBack, (text) => options.onChange(text));
    this.tables = new TableEditing({
      page,
      context: this.context,
      tableContext: tableContext(this.context),
      structural: (change) => this.structural(change),
    });
    const structural = (change: () => void) => this.structural(change);
    this.blocks = new BlockSelection({
      page,
      context: this.context,
      structural,
      writeClipboard: options.writeClipboard,
    });
    this.commands = this.createCommands(structural);
    this.clipboard = this.createClipboard(structural);
    this.slash = new SlashMenu({
      page,
      pick: (item, block, from, to) => this.commands.pickSlash(item, block, from, to),
    });
    this.date = new DatePopover({ page, structural });
    this.links = new LinkTools({
      page,
      structural,
      openUrl: (url) => options.onOpenUrl?.(url),
      writeClipboard: (text) => options.writeClipboard?.(text),
      insertText: (text) => this.commands.insertPlainText(text),
    });
    this.toolbar = options.toolbar ? new Toolbar(options.toolbar, { run: (action) => this.runTool(action) }) : null;
    this.handles = options.overlay ? this.createHandles(options.overlay, structural) : null;
    this.keyboard = this.createKeyboard(structural);
    const onSelection = () => this.onSelectionChange();
    document.addEventListener("selectionchange", onSelection);
    this.detach.push(() => document.removeEventListener("selectionchange", onSelection));
    this.listen("contextmenu", (e) => this.tables.onContextMenu(e as MouseEvent));
    this.listen("pointerdown", (e) => this.tables.onPointerDown(e as PointerEvent));
    this.listen("beforeinput", (e) => this.onBeforeInput(e as InputEvent));
    this.listen("input", () => this.onInput());
    this.listen("keydown", (e) => this.keyboard.onKeyDown(e as KeyboardEvent));
    this.listen("compositionstart", () => this.documentCommit.scheduler.compositionStart());
    this.listen("compositionend", () => this.documentCommit.scheduler.compositionEnd());
    this.listen("paste", (e) => this.clipboard.paste(e as ClipboardEvent));
    this.listen("copy", (e) => this.clipboard.copy(e as ClipboardEvent, false));
    this.listen("cut", (e) => this.clipboard.copy(e as ClipboardEvent, true));
    this.listen("drop", (e) => this.onDrop(e as DragEvent));
    this.listen("mousedown", (e) => this.onMouseDown(e as MouseEvent));
    this.listen("click", (e) => this.onClick(e as MouseEvent));
    this.listen("change", (e) => this.onSelectChange(e));
    this.listen("focusout", () => this.onBlur());
    this.listen("focusin", (e) => {
      const select = e.target as HTMLElement;
      if (select instanceof HTMLSelectElement && select.classList.contains("vq-code-lang"))
        fillLanguageSelect(select, select.closest<HTMLElement>(".vq-block")?.dataset.lang ?? "");
    });
    this.listen("pointerdown", (e) => {
      const select = e.target as HTMLElement;
      if (select instanceof HTMLSelectElement && select.classList.contains("vq-code-lang"))
        fillLanguageSelect(select, select.closest<HTMLElement>(".vq-block")?.dataset.lang ?? "");
    });
  }

  private createCommands(structural: (change: () => void) => void): BlockCommands {
    return new BlockCommands({
      page: this.page,
      context: this.context,
      structural,
      takeSnapshot: () => this.takeSnapshot(),
      markDirty: () => this.markDirty(),
      markTyped: (block) => this.readBack.markTyped(block),
      scheduleCommit: () => this.documentCommit.scheduler.schedule(),
      scheduleHighlight: (block) => this.scheduleHighlight(block),
      blocksSelected: () => this.blocks.active,
      openImage: () => this.links.openUrl("image"),
    });
  }

  private createKeyboard(structural: (change: () => void) => void): EditorKeyboard {
    return new EditorKeyboard({
      page: this.page,
      context: this.context,
      blocks: this.blocks,
      commands: this.commands,
      slash: this.slash,
      date: this.date,
      tables: this.tables,
      links: this.links,
      structural,
      commit: () => this.commit(),
      undo: () => this.undo(),
      redo: () => this.redo(),
      finishRender: () => this.finishRender(),
      isComposing: () => this.documentCommit.scheduler.isComposing,
      onZoom: (direction) => this.options.onZoom?.(direction),
      onQuote: (text) => this.options.onQuote?.(text),
    });
  }

  private createClipboard(structural: (change: () => void) => void): EditorClipboard {
    return new EditorClipboard({
      page: this.page,
      context: this.context,
      images: this.options,
      finishRender: () => this.finishRender(),
      structural,
      insertPlainText: (text) => this.commands.insertPlainText(text),
      selectedBlocks: () => (this.blocks.active ? this.blocks.run() : null),
      clearBlockSelection: () => this.blocks.forget(),
      markChanged: (block) => this.readBack.markTyped(block),
    });
  }

  private createHandles(overlay: HTMLElement, structural: (change: () => void) => void): BlockHandles {
    return new BlockHandles(overlay, {
      page: this.page,
      structural,
      insertBelow: (block) =>
        this.structural(() => {
          const paragraph = renderBlock({ type: "paragraph", text: "" }, this.context);
          block.after(paragraph);
          this.page.focus();
          placeCaret(contentOf(paragraph)!, 0);
        }),
      turnInto: (block, style) => this.commands.turnBlock(block, style),
      duplicate: (block) => this.structural(() => duplicateBlock(block, this.context)),
      remove: (block) => this.structural(() => deleteBlock(this.page, block, this.context)),
    });
  }

  private listen(type: string, handler: (event: Event) => void): void {
    this.page.addEventListener(type, handler);
    this.detach.push(() => this.page.removeEventListener(type, handler));
  }

  // ---- Text in and out ----

  get text(): string {
    return this.documentCommit.text;
  }

  // A text from the host: the first text, or a change from outside (a reload
  // from disk), which replaces the page and clears the history.
  setValue(value: string): void {
    if (!this.documentCommit.takeHostText(value)) return;
    const caret = document.activeElement === this.page ? caretPlace(this.page) : null;
    this.render(value);
    if (caret && caret.block >= 0) restoreCaret(this.page, caret);
  }

  private render(text: string): void {
    this.closeSurfaces();
    this.blocks.end();
    this.stopRendering();
    this.cancelReadAhead();
    const { body } = splitFrontmatterRaw(text);
    const blocks = parseDocument(body);
    this.shown?.disconnect();
    this.shown = new IntersectionObserver((entries) => this.onShown(entries), { rootMargin: "800px 0px" });
    this.page.replaceChildren();
    this.readBack.forget();
    // A long document shows its beginning at once and the rest in the
    // following tasks; anything that needs the whole page finishes it first.
    this.rendering = { blocks, at: 0 };
    this.renderMore(FIRST_RENDER_BLOCKS);
    if (this.rendering) {
      this.page.setAttribute("aria-busy", "true");
      this.renderTimer = window.setTimeout(() => this.renderStep(), 0);
    }
  }

  private renderStep(): void {
    this.renderTimer = undefined;
    this.renderMore(RENDER_STEP_BLOCKS);
    if (this.rendering) this.renderTimer = window.setTimeout(() => this.renderStep(), 0);
  }

  // Renders up to `count` more blocks of the document being shown.
  private renderMore(count: number): void {
    const job = this.rendering;
    if (!job) return;
    // Edits made meanwhile stay noted; the appended blocks are new anyway.
    this.readBack.noteChanges();
    const part = job.blocks.slice(job.at, job.at + count);
    const elements = part.map((block) => renderBlock(block, { ...this.context, lazy: true }));
    appendGrouped(this.page, elements);
    this.watchSections();
    // A fresh block can show a placeholder only when its area is empty.
    for (const element of elements) {
      for (const area of element.querySelectorAll<HTMLElement>(".vq-content")) {
        if (area.childNodes.length !== 1 || area.firstChild!.nodeName !== "BR") continue;
        const placeholder = placeholderFor(area.parentElement!, false);
        if (placeholder) area.dataset.placeholder = placeholder;
      }
    }
    this.readBack.ignoreChanges();
    job.at += part.length;
    if (job.at < job.blocks.length) return;
    this.rendering = null;
    this.page.removeAttribute("aria-busy");
    this.readAhead();
  }

  // The whole page is shown: it is read back while the page is idle, so that
  // the first commit reads only what changed since.
  private readAhead(): void {
    this.cancelReadAhead();
    let at = 0;
    this.stopReadAhead = runWhenIdle((hasTime) => {
      at = this.readBack.readAhead(at, hasTime);
      if (at >= 0) return false;
      this.stopReadAhead = null;
      return true;
    });
  }

  private cancelReadAhead(): void {
    this.stopReadAhead?.();
    this.stopReadAhead = null;
  }

  private stopRendering(): void {
    if (this.renderTimer !== undefined) window.clearTimeout(this.renderTimer);
    this.renderTimer = undefined;
    this.rendering = null;
    this.page.removeAttribute("aria-busy");
  }

  // Renders what is left of the document now.
  private finishRender(): void {
    if (!this.rendering) return;
    this.renderMore(Number.MAX_SAFE_INTEGER);
    this.stopRendering();
  }

  // Watching every block costs each frame a check of thousands of targets:
  // each section stands for its blocks. Watching a section twice is a no-op.
  private watchSections(): void {
    for (const child of this.page.children) if (isSection(child)) this.shown?.observe(child);
  }

  // A section of a lazy render comes near the view (any part of it): the
  // formulas, spelling and code highlighting of its blocks are done now.
  // Sections stay watched, as tidying them up moves blocks between them.
  private onShown(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      for (const block of entry.target.children) if (block instanceof HTMLElement) this.prepareShown(block);
    }
  }

  private prepareShown(block: HTMLElement): void {
    if (this.prepared.has(block)) return;
    this.prepared.add(block);
    typesetPending(block);
    for (const area of block.querySelectorAll<HTMLElement>(".vq-content")) area.spellcheck = true;
    const codes = block.dataset.type === "code" ? [block] : [];
    codes.push(...block.querySelectorAll<HTMLElement>('.vq-block[data-type="code"]'));
    for (const code of codes) {
      ensureCodeBar(code);
      void this.highlight(code);
    }
  }

  // Runs a pending commit at once; the new text, or nothing when none was
  // pending or the text did not change.
  flush(): string | undefined {
    return this.documentCommit.flush();
  }

  destroy(): void {
    this.flush();
    this.stopRendering();
    this.cancelReadAhead();
    this.documentCommit.scheduler.cancel();
    for (const timer of this.highlightTimers.values()) window.clearTimeout(timer);
    this.highlightTimers.clear();
    for (const stop of this.detach) stop();
    this.shown?.disconnect();
    this.readBack.destroy();
    this.tables.destroy();
    this.closeSurfaces();
    this.toolbar?.destroy();
    this.handles?.destroy();
  }

  // Every re-render closes the menus and popovers: what they point at is gone.
  private closeSurfaces(): void {
    this.slash.close();
    this.date.close();
    this.links.close();
    this.toolbar?.closeColors();
    this.handles?.hide();
    closeEditorMenu();
  }

  // ---- Typing ----

  private takeSnapshot(): void {
    this.documentCommit.beginChange();
  }

  private markDirty(): void {
    const range = selectionRange(this.page);
    const block = range ? blockOf(range.startContainer, this.page) : null;
    if (block) this.readBack.markTyped(block);
    const end = range ? blockOf(range.endContainer, this.page) : null;
    if (end) this.readBack.markTyped(end);
  }

  // Whether the page is out of the user's sight: its surface hidden or
  // inert. WebKit types into the document's selection wherever focus is, so
  // a caret left here when the surface was hidden would take keys meant for
  // something else.
  private get unseen(): boolean {
    return this.page.closest("[hidden], [inert]") !== null;
  }

  private onBeforeInput(event: InputEvent): void {
    if (this.unseen) {
      event.preventDefault();
      const selection = document.getSelection();
      if (selection && this.page.contains(selection.anchorNode)) selection.removeAllRanges();
      return;
    }
    keepRangeLive(this.page, selectionRange(this.page));
    this.takeSnapshot();
    this.markDirty();
  }

  private onInput(): void {
    // An input that could not be refused (an input method's) while the page
    // was out of sight is undone: the page shows again what it last committed.
    if (this.unseen) {
      this.documentCommit.scheduler.cancel();
      this.render(this.documentCommit.text);
      return;
    }
    this.markDirty();
    this.slash.update();
    this.documentCommit.scheduler.schedule();
    const range = selectionRange(this.page);
    const block = range ? blockOf(range.startContainer, this.page) : null;
    if (block?.dataset.type === "code" && !this.documentCommit.scheduler.isComposing) this.scheduleHighlight(block);
  }

  commit(): void {
    this.documentCommit.commit();
  }

  // A structural change: snapshot first, change, then commit at once.
  private structural(change: () => void): void {
    this.takeSnapshot();
    change();
    this.commit();
  }

  // ---- Undo and redo ----

  undo(): void {
    const entry = this.documentCommit.undo();
    if (entry) this.show(entry);
  }

  redo(): void {
    const entry = this.documentCommit.redo();
    if (entry) this.show(entry);
  }

  // The page of an undo or redo step, its caret where it was.
  private show(entry: EditorSnapshot): void {
    this.render(entry.text);
    this.page.focus();
    if (entry.caret.block >= 0) restoreCaret(this.page, entry.caret);
    else {
      const last = allBlocks(this.page).pop();
      const area = last ? editableArea(last) : null;
      if (area) placeCaret(area, Number.MAX_SAFE_INTEGER);
    }
  }

  get undoDepth(): number {
    return this.documentCommit.undoDepth;
  }

  private onDrop(event: DragEvent): void {
    const files = Array.from(event.dataTransfer?.files ?? []);
    if (!files.length) {
      // Files from the desktop arrive by their paths (`dropPaths`); the
      // webview must not insert their addresses as text meanwhile.
      if (event.dataTransfer && isDesktopFileDrop(event.dataTransfer)) event.preventDefault();
      return;
    }
    event.preventDefault();
    const images = files.filter((f) => f.type.startsWith("image/"));
    if (!images.length || !this.options.docPath) return;
    this.caretAtPoint(event.clientX, event.clientY);
    void this.clipboard.insertImages(images.map(fromFile));
  }

  // Files dropped from the desktop at (x, y) of the window, by their paths:
  // when the point is over this page, the images among them are inserted
  // there one after another (the shell refuses files that are not images).
  // False when the drop is not this page's.
  dropPaths(paths: string[], x: number, y: number): boolean {
    const hit = document.elementFromPoint(x, y);
    const read = this.options.readDroppedImage;
    if (!hit || !this.page.contains(hit) || !read || !this.options.docPath || !paths.length) return false;
    this.caretAtPoint(x, y);
    void this.clipboard.insertImages(
      paths.map((path) => ({
        read: async () => {
          const image = await read(path);
          return { name: image.name, type: image.mimeType, bytes: fromBase64(image.data) };
        },
      })),
    );
    return true;
  }

  // The caret at the text under (x, y), else at the end of the block nearest
  // to it vertically.
  private caretAtPoint(x: number, y: number): void {
    const position = document.caretPositionFromPoint?.(x, y);
    const block = position ? blockOf(position.offsetNode, this.page) : null;
    if (position && block && editableArea(block)?.contains(position.offsetNode)) {
      const range = document.createRange();
      range.setStart(position.offsetNode, position.offset);
      window.getSelection()?.removeAllRanges();
      window.getSelection()?.addRange(range);
      return;
    }
    const distance = (b: HTMLElement) => {
      const box = b.getBoundingClientRect();
      return y < box.top ? box.top - y : y > box.bottom ? y - box.bottom : 0;
    };
    const blocks = topBlocks(this.page).filter((b) => editableArea(b));
    const nearest = blocks.reduce<HTMLElement | undefined>(
      (best, b) => (best === undefined || distance(b) < distance(best) ? b : best),
      undefined,
    );
    placeCaretAtEnd(nearest);
  }

  // ---- Mouse ----

  private onMouseDown(event: MouseEvent): void {
    if (event.shiftKey) this.finishRender();
    const target = event.target as HTMLElement;
    // Furniture clicks must not move the caret or start native editing there.
    if (target.closest(".vq-toggle-caret, .vq-checkbox")) event.preventDefault();
    this.blocks.onMouseDown(event);
  }

  private onClick(event: MouseEvent): void {
    if (this.tables.onClick(event)) return;
    const target = event.target as HTMLElement;
    const caret = target.closest<HTMLElement>(".vq-toggle-caret");
    if (caret) {
      const toggle = caret.parentElement!;
      this.structural(() => setToggleOpen(toggle, caret, toggle.dataset.open !== "true"));
      return;
    }
    const box = target.closest<HTMLInputElement>(".vq-checkbox");
    if (box) {
      const task = box.parentElement!;
      this.structural(() => (task.dataset.checked = String(box.checked)));
      return;
    }
    const copy = target.closest<HTMLElement>(".vq-code-copy");
    if (copy) {
      const block = copy.closest<HTMLElement>(".vq-block")!;
      void this.options.writeClipboard?.(
        readBlock(block).type === "code" ? (readBlock(block) as { text: string }).text : "",
      );
      copy.textContent = "✓";
      window.setTimeout(() => (copy.textContent = "Copy code"), 1200);
      return;
    }
    const options = target.closest<HTMLElement>(".vq-code-options");
    if (options) {
      const block = options.closest<HTMLElement>(".vq-block");
      if (block) this.handles?.openMenu(block, options);
      return;
    }
    const math = target.closest<HTMLElement>(".vq-block--math") ?? target.closest<HTMLElement>(".vq-math-inline");
    if (math) return this.commands.editMath(math);
    const wikilink = target.closest<HTMLElement>(".vq-wikilink");
    if (wikilink) {
      const name = wikilink.dataset.wikilink ?? wikilink.textContent ?? "";
      this.options.onOpenLink?.(name.endsWith(".md") ? name : name + ".md");
      return;
    }
    const link = target.closest<HTMLElement>("a.vq-link");
    if (link) {
      event.preventDefault();
      if (event.metaKey || event.ctrlKey) this.options.onOpenUrl?.(link.dataset.href ?? "");
      else this.links.openCard(link);
      return;
    }
    placeCaretWhereClicked(this.page, event);
  }

  // ---- Menus and tools ----

  private onSelectionChange(): void {
    const range = selectionRange(this.page);
    if (!range) return;
    this.keyboard.selectionMoved(keepRangeLive(this.page, range));
    this.lastRange = range.cloneRange();
    // The caret's block shows its hint at once, not only after the next edit.
    this.readBack.refreshPlaceholders();
    this.slash.update();
    if (this.toolbar) {
      const block = blockOf(range.startContainer, this.page);
      const style = blockStyleOf(block?.dataset.type, Number(block?.dataset.level));
      this.toolbar.show(style, !range.collapsed && range.toString() !== "", !!this.options.onQuote);
    }
  }

  // The page's selection again when a tool took the focus.
  private restoreSelection(): Range | null {
    const range = selectionRange(this.page);
    if (range && this.page.contains(document.activeElement)) return range;
    if (!this.lastRange || !this.page.contains(this.lastRange.startContainer)) return range;
    this.page.focus();
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(this.lastRange);
    return selectionRange(this.page);
  }

  private runTool(action: ToolbarAction): void {
    if (action.kind === "quoteInChat") {
      const text = window.getSelection()?.toString() ?? "";
      if (text.trim()) this.options.onQuote?.(text);
      return;
    }
    const range = this.restoreSelection();
    const block = range ? blockOf(range.startContainer, this.page) : null;
    switch (action.kind) {
      case "style":
        return this.commands.turnBlock(block, action.style);
      case "mark":
        if (!range || this.blocks.active) return;
        return this.structural(() => document.execCommand(action.mark));
      case "code":
        return this.commands.inlineCode();
      case "link":
        return this.links.openUrl("link");
      case "color":
        if (!range || this.blocks.active) return;
        this.takeSnapshot();
        if (applyColor(range, this.page, action.attribute, action.value)) this.structural(() => undefined);
        else this.documentCommit.abandonChange();
        return;
      case "insert":
        if (action.what === "table") {
          const top = block ? this.commands.topOf(block) : null;
          return this.commands.insertTable(top);
        }
        return this.commands.turnBlock(block, action.what);
    }
  }

  private onSelectChange(event: Event): void {
    const select = event.target as HTMLElement;
    if (!(select instanceof HTMLSelectElement) || !select.classList.contains("vq-code-lang")) return;
    const block = select.closest<HTMLElement>(".vq-block")!;
    this.structural(() => (block.dataset.lang = select.value));
    void this.highlight(block);
  }

  private onBlur(): void {
    window.setTimeout(() => {
      if (this.page.contains(document.activeElement)) return;
      const changed = this.documentCommit.flush();
      for (const code of this.page.querySelectorAll<HTMLElement>('.vq-block[data-type="code"]'))
        void this.highlight(code);
      for (const b of this.page.querySelectorAll(".vq-block--active")) b.classList.remove("vq-block--active");
      this.options.onBlur?.(changed);
    });
  }

  // ---- Highlighting ----

  private scheduleHighlight(block: HTMLElement): void {
    const previous = this.highlightTimers.get(block);
    if (previous !== undefined) window.clearTimeout(previous);
    this.highlightTimers.set(
      block,
      window.setTimeout(() => {
        this.highlightTimers.delete(block);
        void this.highlight(block);
      }, HIGHLIGHT_DELAY_MS),
    );
  }

  private async highlight(block: HTMLElement): Promise<void> {
    const area = editableArea(block);
    if (!area) return;
    const source = (area.textContent ?? "").replace(/\n$/, "");
    const ranges = await highlightTokens(source, block.dataset.lang ?? "").catch(() => null);
    if (!ranges || !block.isConnected || (area.textContent ?? "").replace(/\n$/, "") !== source) return;
    const range = selectionRange(this.page);
    const offset =
      range && area.contains(range.startContainer) ? offsetIn(area, range.startContainer, range.startOffset) : -1;
    paintTokens(area, source + "\n", ranges);
    block.dataset.highlighted = "true";
    if (offset >= 0) placeCaret(area, offset);
  }
}
