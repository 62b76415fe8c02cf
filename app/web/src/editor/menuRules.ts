// The pure rules of the editor's menus: the "/" menu's entries and filter,
// the block styles of the toolbar and the block menu, the block drop gap of
// a handle drag and the "@date" trigger.

export type SlashAction =
  | { kind: "turn"; style: BlockStyle }
  | { kind: "toggle"; level?: number }
  | { kind: "divider" }
  | { kind: "code" }
  | { kind: "table" }
  | { kind: "math" }
  | { kind: "image" };

export interface SlashMenuItem {
  id: string;
  label: string;
  keywords: string[];
  action: SlashAction;
}

export type BlockStyle =
  | "text"
  | "heading-1"
  | "heading-2"
  | "heading-3"
  | "heading-4"
  | "heading-5"
  | "heading-6"
  | "bullet"
  | "ordered"
  | "task"
  | "quote"
  | "callout";

const turn = (style: BlockStyle): SlashAction => ({ kind: "turn", style });

export const SLASH_MENU_ITEMS: SlashMenuItem[] = [
  { id: "text", label: "Text", keywords: ["paragraph", "plain", "body"], action: turn("text") },
  { id: "heading-1", label: "Heading 1", keywords: ["h1", "title", "heading"], action: turn("heading-1") },
  { id: "heading-2", label: "Heading 2", keywords: ["h2", "subheading", "heading"], action: turn("heading-2") },
  { id: "heading-3", label: "Heading 3", keywords: ["h3", "subheading", "heading"], action: turn("heading-3") },
  { id: "bullet", label: "Bulleted list", keywords: ["unordered", "ul", "list", "bullet"], action: turn("bullet") },
  { id: "ordered", label: "Numbered list", keywords: ["ordered", "ol", "list", "number"], action: turn("ordered") },
  { id: "task", label: "To-do list", keywords: ["todo", "task", "checkbox", "checklist"], action: turn("task") },
  {
    id: "toggle",
    label: "Toggle list",
    keywords: ["collapse", "details", "accordion", "expand", "fold"],
    action: { kind: "toggle" },
  },
  {
    id: "toggle-heading-1",
    label: "Toggle heading 1",
    keywords: ["toggle", "heading", "h1"],
    action: { kind: "toggle", level: 1 },
  },
  {
    id: "toggle-heading-2",
    label: "Toggle heading 2",
    keywords: ["toggle", "heading", "h2"],
    action: { kind: "toggle", level: 2 },
  },
  {
    id: "toggle-heading-3",
    label: "Toggle heading 3",
    keywords: ["toggle", "heading", "h3"],
    action: { kind: "toggle", level: 3 },
  },
  { id: "quote", label: "Quote", keywords: ["blockquote", "citation"], action: turn("quote") },
  {
    id: "callout",
    label: "Callout",
    keywords: ["note", "info", "tip", "warning", "admonition", "aside", "box"],
    action: turn("callout"),
  },
  {
    id: "divider",
    label: "Divider",
    keywords: ["rule", "separator", "hr", "horizontal", "line"],
    action: { kind: "divider" },
  },
  { id: "code", label: "Code", keywords: ["snippet", "monospace", "pre", "fence"], action: { kind: "code" } },
  { id: "table", label: "Table", keywords: ["grid", "spreadsheet"], action: { kind: "table" } },
  {
    id: "math",
    label: "Math block",
    keywords: ["equation", "latex", "tex", "formula", "katex"],
    action: { kind: "math" },
  },
  { id: "image", label: "Image", keywords: ["img", "photo", "picture", "embed"], action: { kind: "image" } },
];

// The entries whose label or one of whose keywords contains the query,
// ignoring case; all of them for an empty query.
export function slashMenuMatches(query: string, items: SlashMenuItem[] = SLASH_MENU_ITEMS): SlashMenuItem[] {
  const wanted = query.toLowerCase();
  if (!wanted) return items.slice();
  return items.filter(
    (item) => item.label.toLowerCase().includes(wanted) || item.keywords.some((k) => k.toLowerCase().includes(wanted)),
  );
}

// The "/" menu's query: the text after the "/" at `slash` up to the caret,
// or null when the menu must close (the "/" is gone, the caret went before
// it, or the query holds white space).
export function slashQuery(text: string, slash: number, caret: number): string | null {
  if (text[slash] !== "/" || caret <= slash) return null;
  const query = text.slice(slash + 1, caret);
  return /\s/.test(query) ? null : query;
}

// Whether a "/" typed at `offset` of `text` opens the menu: at the start of
// the text or after white space.
export function slashOpensAt(text: string, offset: number): boolean {
  return offset === 0 || /\s/.test(text[offset - 1] ?? "");
}

export const STYLE_LABELS: [BlockStyle, string][] = [
  ["text", "Text"],
  ["heading-1", "Heading 1"],
  ["heading-2", "Heading 2"],
  ["heading-3", "Heading 3"],
  ["heading-4", "Heading 4"],
  ["heading-5", "Heading 5"],
  ["heading-6", "Heading 6"],
  ["bullet", "Bulleted list"],
  ["ordered", "Numbered list"],
  ["task", "To-do list"],
  ["quote", "Quote"],
  ["callout", "Callout"],
];

// The styles the block menu's "Turn into…" offers.
export const TURN_INTO_STYLES: BlockStyle[] = [
  "text",
  "heading-1",
  "heading-2",
  "heading-3",
  "bullet",
  "ordered",
  "task",
  "quote",
  "callout",
];

const TURNABLE = new Set(["paragraph", "heading", "bullet", "ordered", "task", "quote", "callout"]);

// Whether "turn into" applies to a block of this type.
export function canTurnInto(type: string | undefined): boolean {
  return !!type && TURNABLE.has(type);
}

// The style a block shows in the toolbar: any block that is not a text
// block shows Text.
export function blockStyleOf(type: string | undefined, level?: number): BlockStyle {
  if (type === "heading") return ("heading-" + Math.min(6, Math.max(1, level ?? 1))) as BlockStyle;
  if (type === "bullet" || type === "ordered" || type === "task" || type === "quote" || type === "callout") return type;
  return "text";
}

// The gap a dragged block is dropped into: before the first block whose
// vertical middle lies below the pointer (the block count when none does);
// null when that gap is directly before or after the dragged block.
export function blockDropGap(middles: number[], pointer: number, dragged: number): number | null {
  let gap = middles.findIndex((middle) => middle > pointer);
  if (gap < 0) gap = middles.length;
  return gap === dragged || gap === dragged + 1 ? null : gap;
}

// The index the dragged block takes once removed and inserted at `gap`.
export function indexAfterDrop(gap: number, dragged: number): number {
  return gap > dragged ? gap - 1 : gap;
}

// Whether the text before the caret ends with an "@date" that starts the
// text or follows a character that is not a word character.
export function dateTriggerBefore(text: string, caret: number): boolean {
  const before = text.slice(0, caret);
  if (!before.endsWith("@date")) return false;
  const previous = before[before.length - 6];
  return previous === undefined || !/[\p{L}\p{N}_]/u.test(previous);
}

// The position of the n-th "@date" of a text (by order), or -1.
export function nthDateToken(text: string, n: number): number {
  let at = -1;
  for (let i = 0; i <= n; i++) {
    at = text.indexOf("@date", at + 1);
    if (at < 0) return -1;
  }
  return at;
}

// A local date as YYYY-MM-DD.
export function localDateText(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate());
}
