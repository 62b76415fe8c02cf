// The pure rules of the block editor: block prefixes typed into a paragraph,
// marker shortcuts, what Enter does, and the names of pasted images.
import { isListBlock, type DocBlock } from "../markdown/docModel";

export interface BlockPrefix {
  // The block the paragraph becomes, with the text after the prefix.
  block: DocBlock;
  length: number;
}

// A paragraph text that begins with a block's Markdown prefix.
export function blockPrefixOf(text: string): BlockPrefix | null {
  let m = /^(#{1,6})\s+/.exec(text);
  if (m) return { block: { type: "heading", level: m[1].length, text: text.slice(m[0].length) }, length: m[0].length };
  m = /^[-*]\s+\[([ xX])\]\s+/.exec(text);
  if (m) {
    const block: DocBlock = { type: "task", checked: m[1] !== " ", text: text.slice(m[0].length), depth: 0 };
    return { block, length: m[0].length };
  }
  m = /^[-*+]\s+/.exec(text);
  if (m) return { block: { type: "bullet", text: text.slice(m[0].length), depth: 0 }, length: m[0].length };
  m = /^(\d{1,9}|[aAiI])\.\s+/.exec(text);
  if (m) {
    const number = /^\d/.test(m[1]) ? Number(m[1]) : 1;
    return { block: { type: "ordered", number, text: text.slice(m[0].length), depth: 0 }, length: m[0].length };
  }
  m = /^> ?/.exec(text);
  if (m) return { block: { type: "quote", text: text.slice(m[0].length) }, length: m[0].length };
  return null;
}

export interface MarkerShortcut {
  block: DocBlock;
  // A divider is followed by a new empty paragraph that takes the caret.
  paragraphAfter: boolean;
}

// What a paragraph whose whole text is a marker becomes when Space or Enter
// is pressed in it; the key itself is not inserted.
export function blockMarkerShortcut(text: string, key: " " | "Enter"): MarkerShortcut | null {
  const marker = text.trim();
  const make = (block: DocBlock, paragraphAfter = false) => ({ block, paragraphAfter });
  if (key === " ") {
    if (/^#{1,6}$/.test(marker)) return make({ type: "heading", level: marker.length, text: "" });
    if (/^[-*+]$/.test(marker)) return make({ type: "bullet", text: "", depth: 0 });
    const ordered = /^(\d{1,9}|[aAiI])\.$/.exec(marker);
    if (ordered) {
      const number = /^\d/.test(ordered[1]) ? Number(ordered[1]) : 1;
      return make({ type: "ordered", number, text: "", depth: 0 });
    }
    if (marker === "[]" || marker === "[ ]") return make({ type: "task", checked: false, text: "", depth: 0 });
    if (marker === "[x]" || marker === "[X]") return make({ type: "task", checked: true, text: "", depth: 0 });
    if (marker === ">" || marker === '"') return make({ type: "quote", text: "" });
    return null;
  }
  const fence = /^```(\w*)$/.exec(marker);
  if (fence) return make({ type: "code", lang: fence[1], text: "" });
  if (marker === "---" || marker === "***" || marker === "___") return make({ type: "divider" }, true);
  return null;
}

export type EnterAction =
  // The block is replaced (a blank list item leaving the list).
  | { kind: "replace"; block: DocBlock }
  // A new block after this one, holding the text after the caret.
  | { kind: "split"; block: DocBlock }
  | { kind: "paragraphAbove" }
  | { kind: "paragraphBelow" }
  // A new paragraph after the whole toggle (Enter in its summary).
  | { kind: "paragraphAfterToggle" };

const UNSPLIT: DocBlock["type"][] = ["code", "toggle", "math", "divider", "table"];

// What Enter (without Shift, outside a code block) does in `block`, with the
// caret at `offset` of its `text` (the plain text of its content area).
export function enterAction(block: DocBlock, text: string, offset: number): EnterAction {
  const blank = text.trim() === "";
  if (isListBlock(block)) {
    const depth = block.depth ?? 0;
    if (blank) {
      if (depth > 0) return { kind: "replace", block: { ...block, depth: depth - 1 } };
      return { kind: "replace", block: { type: "paragraph", text: "" } };
    }
    if (block.type === "ordered") return { kind: "split", block: { ...block, number: block.number + 1, text: "" } };
    if (block.type === "task") return { kind: "split", block: { ...block, checked: false, text: "" } };
    return { kind: "split", block: { ...block, text: "" } };
  }
  if (block.type === "toggle") return { kind: "paragraphAfterToggle" };
  if (blank) return { kind: "paragraphBelow" };
  if (offset === 0) return { kind: "paragraphAbove" };
  if (offset < text.length && !UNSPLIT.includes(block.type))
    return { kind: "split", block: { type: "paragraph", text: "" } };
  return { kind: "paragraphBelow" };
}

const IMAGE_TYPES: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
  "image/avif": "avif",
  "image/bmp": "bmp",
  "image/tiff": "tiff",
  "image/heic": "heic",
};

// The file name of a pasted image in the document's "assets" folder: only
// letters, digits, "_", "." and "-" around the hash, so it cannot leave it.
export function pastedImageName(fileName: string, mimeType: string, hash: Uint8Array): string {
  const dot = fileName.lastIndexOf(".");
  const stemPart = dot > 0 ? fileName.slice(0, dot) : dot === 0 ? "" : fileName;
  const extensionPart = dot >= 0 ? fileName.slice(dot + 1) : "";
  const stem =
    stemPart
      .replace(/[^A-Za-z0-9_.-]+/g, "-")
      .replace(/^[-.]+|[-.]+$/g, "")
      .toLowerCase() || "pasted-image";
  const hex = Array.from(hash.slice(0, 4), (b) => b.toString(16).padStart(2, "0")).join("");
  const extension = /^[A-Za-z0-9]+$/.test(extensionPart)
    ? extensionPart.toLowerCase()
    : (IMAGE_TYPES[mimeType] ?? "png");
  return stem + "-" + hex + "." + extension;
}

// The directory of a document path ("" for a file at the top).
export function documentDirectory(docPath: string): string {
  const slash = docPath.lastIndexOf("/");
  return slash < 0 ? "" : docPath.slice(0, slash);
}

const IMAGE_ADDRESS = /^(?:https?:\/\/\S+\.(?:png|jpe?g|gif|webp|svg|avif|bmp|ico)(?:\?\S*)?|data:image\/\S+)$/i;

// A pasted line that is the address of an image.
export function isImageAddress(text: string): boolean {
  return IMAGE_ADDRESS.test(text.trim());
}

// The list blocks: indented by Tab, and copied whole as Markdown.
export function isListType(type: string | undefined): boolean {
  return type === "bullet" || type === "ordered" || type === "task";
}
