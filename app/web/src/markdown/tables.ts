// Tables of the dialect: GitHub-style table lines, the comment line that
// keeps column types and sizes, and the small lists inside cells.
import type { ColumnSpec, TableData, TableSchema } from "./docModel";

// A comment naming a column beyond this is ignored, so a hostile index
// cannot make a huge column list.
const MAX_COLUMN_INDEX = 255;

function splitRow(line: string): string[] {
  let row = line.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|") && !row.endsWith("\\|")) row = row.slice(0, -1);
  return row.split(/(?<!\\)\|/).map((cell) =>
    cell
      .trim()
      .replace(/<br\s*\/?>/gi, "\n")
      .replace(/\\\|/g, "|"),
  );
}

function pad(cells: string[], count: number): string[] {
  return cells.length >= count ? cells : [...cells, ...Array<string>(count - cells.length).fill("")];
}

export function defaultTable(): TableData {
  return { headers: ["Column 1", "Column 2"], rows: [["", ""]] };
}

export function parseTableText(text: string): TableData {
  const lines = text.split(/\r\n|\r|\n/).filter((line) => line.trim() !== "");
  if (lines.length < 2) return defaultTable();
  const headers = splitRow(lines[0]);
  const rows = lines.slice(2).map(splitRow);
  const count = Math.max(1, headers.length, ...rows.map((row) => row.length));
  return {
    headers: pad(headers, count),
    rows: rows.length ? rows.map((row) => pad(row, count)) : [pad([], count)],
  };
}

function formatCell(cell: string): string {
  return cell.replace(/\|/g, "\\|").replace(/\r\n|\r|\n/g, "<br>");
}

function formatRow(cells: string[]): string {
  return "| " + cells.map(formatCell).join(" | ") + " |";
}

export function formatTableText(data: TableData): string {
  const count = Math.max(1, data.headers.length, ...data.rows.map((row) => row.length));
  const rows = data.rows.length ? data.rows : [[]];
  return [
    formatRow(pad(data.headers, count)),
    formatRow(Array<string>(count).fill("---")),
    ...rows.map((row) => formatRow(pad(row, count))),
  ].join("\n");
}

// Whether `line` is a delimiter row of at least two cells.
export function isTableDelimiter(line: string): boolean {
  return /^\s*\|?\s*:?-{3,}:?\s*(?:\|\s*:?-{3,}:?\s*)+\|?\s*$/.test(line);
}

const COMMENT = /^\s*<!--\s*tavolen:table\s+(.*?\S.*?)\s*-->\s*$/;

function integers(list: string): number[] | undefined {
  const values = list.split(",").map(Number);
  return values.every((v) => Number.isSafeInteger(v) && v > 0) ? values : undefined;
}

export function parseTableComment(line: string): TableSchema | null {
  const match = COMMENT.exec(line);
  if (!match) return null;
  const tokens = match[1];
  const schema: TableSchema = { columns: [] };
  const widths = /(?:^|\s)widths=(\d+(?:,\d+)*)/.exec(tokens);
  if (widths) schema.widths = integers(widths[1]);
  const heights = /(?:^|\s)row-heights=(\d+(?:,\d+)*)/.exec(tokens);
  if (heights) schema.rowHeights = integers(heights[1]);
  if (!schema.widths) delete schema.widths;
  if (!schema.rowHeights) delete schema.rowHeights;
  const specs = new Map<number, ColumnSpec>();
  for (const col of tokens.matchAll(/col:(\d+)=(?:text|select\((single|multi)\)\[([^\]]*)\])/g)) {
    const index = Number(col[1]);
    if (index > MAX_COLUMN_INDEX) continue;
    if (col[2] === undefined) specs.set(index, { kind: "text" });
    else {
      const options = col[3]
        .split(",")
        .map((label) => label.trim())
        .filter((label) => label !== "")
        .map((label) => ({ label }));
      specs.set(index, { kind: "select", multi: col[2] === "multi", options });
    }
  }
  const highest = Math.max(-1, ...specs.keys());
  for (let i = 0; i <= highest; i++) schema.columns.push(specs.get(i) ?? { kind: "text" });
  return schema;
}

export function formatTableComment(schema: TableSchema | undefined): string {
  if (!schema) return "";
  const tokens: string[] = [];
  if (schema.widths?.length) tokens.push("widths=" + schema.widths.map(Math.round).join(","));
  if (schema.rowHeights?.length) tokens.push("row-heights=" + schema.rowHeights.map(Math.round).join(","));
  schema.columns.forEach((column, index) => {
    if (column.kind !== "select") return;
    const labels = (column.options ?? []).map((option) => option.label).join(",");
    tokens.push(`col:${index}=select(${column.multi ? "multi" : "single"})[${labels}]`);
  });
  return tokens.length ? "<!-- tavolen:table " + tokens.join(" ") + " -->" : "";
}

// Characters an option label may not hold: they would break the comment or the table.
export function cleanOptionLabel(label: string): string {
  return label.replace(/[,\]|]/g, "");
}

export type CellLine =
  | { kind: "paragraph"; text: string }
  | { kind: "bullet"; text: string }
  | { kind: "ordered"; number: number; text: string }
  | { kind: "task"; checked: boolean; text: string };

export function splitCellLines(cellText: string): CellLine[] {
  return cellText.split("\n").map((line): CellLine => {
    const task = /^[-*][ \t]+\[([ xX])\] ?(.*)$/.exec(line);
    if (task) return { kind: "task", checked: task[1] !== " ", text: task[2] };
    const bullet = /^[-*+][ \t]+(.*)$/.exec(line);
    if (bullet) return { kind: "bullet", text: bullet[1] };
    const ordered = /^(\d{1,9})\.[ \t]+(.*)$/.exec(line);
    if (ordered) return { kind: "ordered", number: Number(ordered[1]), text: ordered[2] };
    return { kind: "paragraph", text: line };
  });
}

export function formatCellLine(line: CellLine): string {
  switch (line.kind) {
    case "bullet":
      return "- " + line.text;
    case "ordered":
      return line.number + ". " + line.text;
    case "task":
      return (line.checked ? "- [x] " : "- [ ] ") + line.text;
    case "paragraph":
      return line.text;
  }
}
