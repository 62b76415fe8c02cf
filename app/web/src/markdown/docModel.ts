// The document model of the block editor: a flat list of blocks, each holding
// its text with inline Markdown, and the inline nodes that text parses to.

export const DOC_COLORS = ["gray", "brown", "orange", "yellow", "green", "blue", "purple", "pink", "red"] as const;
export type DocColor = (typeof DOC_COLORS)[number];

export const DOC_COLOR_HUES: Record<DocColor, string> = {
  gray: "#8a8275",
  brown: "#a8703f",
  orange: "#e2873f",
  yellow: "#c9a227",
  green: "#4fa563",
  blue: "#4f7fd9",
  purple: "#8a63d4",
  pink: "#d45e9e",
  red: "#e0564f",
};

export function isDocColor(name: string): name is DocColor {
  return (DOC_COLORS as readonly string[]).includes(name);
}

export interface ColumnSpec {
  kind: "text" | "select";
  multi?: boolean;
  options?: { label: string }[];
}

export interface TableSchema {
  columns: ColumnSpec[];
  widths?: number[];
  rowHeights?: number[];
}

export interface TableData {
  headers: string[];
  rows: string[][];
}

export type DocBlock =
  | { type: "paragraph"; text: string }
  | { type: "heading"; level: number; text: string }
  | { type: "bullet"; text: string; depth?: number }
  | { type: "ordered"; number: number; text: string; depth?: number }
  | { type: "task"; checked: boolean; text: string; depth?: number }
  | { type: "quote"; text: string }
  | { type: "callout"; variant: string; text: string }
  | { type: "code"; lang: string; text: string }
  | { type: "math"; text: string }
  | { type: "divider" }
  | { type: "table"; text: string; schema?: TableSchema }
  | { type: "toggle"; summary: string; open: boolean; level?: number; children: DocBlock[] };

export type DocBlockType = DocBlock["type"];
export type ListBlock = Extract<DocBlock, { type: "bullet" | "ordered" | "task" }>;

export function isListBlock(block: DocBlock | undefined): block is ListBlock {
  return !!block && (block.type === "bullet" || block.type === "ordered" || block.type === "task");
}

export type InlineNode =
  | { type: "text"; text: string }
  | { type: "strong"; children: InlineNode[] }
  | { type: "em"; children: InlineNode[] }
  | { type: "strike"; children: InlineNode[] }
  | { type: "underline"; children: InlineNode[] }
  | { type: "color"; color?: string; bg?: string; children: InlineNode[] }
  | { type: "code"; text: string }
  | { type: "math"; text: string }
  | { type: "link"; href?: string; children: InlineNode[] }
  | { type: "wikilink"; text: string }
  | { type: "image"; alt: string; src: string }
  | { type: "br" };
