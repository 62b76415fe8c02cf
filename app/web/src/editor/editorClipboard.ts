// The editor's clipboard: what copy and cut write (Markdown where the
// selection's formatting or blocks would otherwise be lost), what paste
// inserts (text read as Markdown, images saved beside the document), and the
// insertion of images, which dropped files share.
import type { DocBlock } from "../markdown/docModel";
import { parseDocument, serializeBlocks } from "../markdown/blocks";
import { parseInline, serializeInline } from "../markdown/inline";
import { allBlocks, blockOf, editableArea, placeCaretAtEnd, selectionRange } from "./caret";
import { documentDirectory, isImageAddress, isListType, pastedImageName } from "./editorRules";
import { contentOf, readBlock, readInline, renderBlock, renderInline, type PageContext } from "./pageDom";
import { topBlockOf } from "./sections";

// Where pasted and dropped images are saved.
export interface ImageWriting {
  docPath?: string;
  // Saves an image's bytes ("fs/writeFileBase64").
  writeImage?(path: string, base64: string): Promise<unknown>;
}

export interface ClipboardHost {
  page: HTMLElement;
  context: PageContext;
  images: ImageWriting;
  // A long document's lazy render finishes before the page is read.
  finishRender(): void;
  structural(change: () => void): void;
  insertPlainText(text: string): void;
  // The blocks selected as blocks, or null while the selection is text.
  selectedBlocks(): HTMLElement[] | null;
  clearBlockSelection(): void;
  // A block the next commit reads and repairs.
  markChanged(block: HTMLElement): void;
}

export class EditorClipboard {
  constructor(private readonly host: ClipboardHost) {}

  // Copy and cut write the selection as Markdown where its formatting or
  // its blocks would otherwise be lost; plain text is left to the webview.
  copy(event: ClipboardEvent, cut: boolean): void {
    this.host.finishRender();
    const range = selectionRange(this.host.page);
    if (!range || range.collapsed || !event.clipboardData) return;
    const markdown = this.copiedMarkdown(range);
    if (markdown === null) return;
    event.preventDefault();
    event.clipboardData.setData("text/plain", markdown);
    if (cut) this.host.structural(() => range.deleteContents());
  }

  private copiedMarkdown(range: Range): string | null {
    const start = blockOf(range.startContainer, this.host.page);
    const end = blockOf(range.endContainer, this.host.page);
    if (!start || !end) return null;
    if (start !== end) {
      const blocks = allBlocks(this.host.page).filter((b) => range.intersectsNode(b) && !b.querySelector(".vq-block"));
      return serializeBlocks(blocks.map((b) => partialBlock(b, range)));
    }
    const fragment = range.cloneContents();
    const holder = document.createElement("div");
    holder.append(fragment);
    if (
      holder.querySelector("a,img,code,strong,b,em,i,u,s,del,strike,[data-math],[data-wikilink],[data-color],[data-bg]")
    )
      return serializeInline(readInline(holder));
    const area = contentOf(start);
    const whole = area && range.toString() === (area.textContent ?? "") && range.toString() !== "";
    const kind = start.dataset.type;
    if (whole && (kind === "heading" || kind === "quote" || kind === "callout" || isListType(kind)))
      return serializeBlocks([readBlock(start)]);
    return null;
  }

  // Pasted images are saved beside the document; pasted text is read as
  // Markdown.
  paste(event: ClipboardEvent): void {
    this.host.finishRender();
    const data = event.clipboardData;
    if (!data) return;
    event.preventDefault();
    const text = data.getData("text/plain");
    const images = Array.from(data.files).filter((f) => f.type.startsWith("image/"));
    const htmlWithText = data.types.includes("text/html") && text.trim() !== "";
    if (images.length && !htmlWithText && this.host.images.docPath) {
      void this.insertImages(images.map(fromFile));
      return;
    }
    if (text) this.pasteText(text);
  }

  private pasteText(text: string): void {
    const blocks = parseDocument(text);
    const run = this.host.selectedBlocks();
    if (run) {
      this.host.structural(() => {
        const nodes = blocks.map((b) => renderBlock(b, this.host.context));
        run[0].before(...nodes);
        for (const b of run) b.remove();
        this.host.clearBlockSelection();
        placeCaretAtEnd(nodes[nodes.length - 1]);
      });
      return;
    }
    const range = selectionRange(this.host.page);
    if (!range) return;
    const block = blockOf(range.startContainer, this.host.page);
    if (!block || block.dataset.type === "code") return this.host.insertPlainText(text);
    const single = !text.includes("\n") && blocks.length === 1 && blocks[0].type === "paragraph";
    if (single) {
      const line = text.trim();
      const markdown = isImageAddress(line) ? "![](" + line + ")" : text;
      const nodes = parseInline(markdown);
      if (nodes.length === 1 && nodes[0].type === "text") return this.host.insertPlainText(text);
      return this.host.structural(() => this.insertInline(markdown));
    }
    this.host.structural(() => {
      if (!range.collapsed) range.deleteContents();
      const top = topBlockOf(block, this.host.page) ?? block;
      const nodes = blocks.map((b) => renderBlock(b, this.host.context));
      for (const node of nodes) this.host.markChanged(node);
      top.after(...nodes);
      if (top.dataset.type === "paragraph" && (contentOf(top)?.textContent ?? "") === "") top.remove();
      placeCaretAtEnd(nodes[nodes.length - 1]);
    });
  }

  private insertInline(markdown: string): void {
    const range = selectionRange(this.host.page);
    if (!range) return;
    range.deleteContents();
    const fragment = document.createDocumentFragment();
    renderInline(parseInline(markdown), fragment, this.host.context);
    const last = fragment.lastChild;
    range.insertNode(fragment);
    if (last) {
      range.setStartAfter(last);
      range.collapse(true);
      window.getSelection()?.removeAllRanges();
      window.getSelection()?.addRange(range);
    }
  }

  // Saves each image into the document's assets folder and inserts it at
  // the caret, one after another.
  async insertImages(sources: ImageSource[]): Promise<void> {
    const docPath = this.host.images.docPath;
    if (!docPath) return;
    for (const source of sources) {
      try {
        const file = await source.read();
        const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", file.bytes));
        if (!selectionRange(this.host.page)) continue;
        const name = pastedImageName(file.name, file.type, hash);
        const directory = documentDirectory(docPath);
        const path = (directory ? directory + "/" : "") + "assets/" + name;
        await this.host.images.writeImage?.(path, toBase64(file.bytes));
        this.host.structural(() => this.insertInline("![](assets/" + name + ")"));
      } catch (error) {
        console.error("image paste: inserting the image failed", error);
      }
    }
  }
}

// An image to save beside the document: a pasted or dropped file, or a file
// from the desktop read on demand.
export interface ImageSource {
  read(): Promise<{ name: string; type: string; bytes: Uint8Array<ArrayBuffer> }>;
}

export function fromFile(file: File): ImageSource {
  return { read: async () => ({ name: file.name, type: file.type, bytes: new Uint8Array(await file.arrayBuffer()) }) };
}

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// The part of a block inside a selection reaching across blocks.
function partialBlock(block: HTMLElement, range: Range): DocBlock {
  const model = readBlock(block);
  const area = editableArea(block);
  if (!area || !("text" in model) || model.type === "code" || model.type === "math" || model.type === "table")
    return model;
  const part = document.createRange();
  part.selectNodeContents(area);
  if (area.contains(range.startContainer)) part.setStart(range.startContainer, range.startOffset);
  if (area.contains(range.endContainer)) part.setEnd(range.endContainer, range.endOffset);
  const holder = document.createElement("div");
  holder.append(part.cloneContents());
  return { ...model, text: serializeInline(readInline(holder)) } as DocBlock;
}
