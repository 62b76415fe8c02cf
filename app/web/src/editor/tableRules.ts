// The pure rules of editable tables: structural operations on the table's
// data and schema, sorting, option lists and pill colours. Every operation
// returns a new table, or null when its target is out of range (the table
// then stays as it was).
import type { ColumnSpec, TableData, TableSchema } from "../markdown/docModel";
import { cleanOptionLabel } from "../markdown/tables";

export interface Table {
  data: TableData;
  schema: TableSchema;
}

export const MIN_COLUMN_WIDTH = 96;
export const MIN_ROW_HEIGHT = 38;
export const NEW_COLUMN_WIDTH = 128;

export const PILL_COLORS = ["#e0564f", "#e2873f", "#c9a227", "#4fa563", "#3fa6a0", "#4f7fd9", "#8a63d4", "#d45e9e"];

export function pillColorIndex(label: string): number {
  let h = 0;
  for (let i = 0; i < label.length; i++) h = (Math.imul(h, 31) + label.charCodeAt(i)) | 0;
  return Math.abs(h) % 8;
}

// The schema cut or padded to the table's column and row counts.
export function fitSchema(schema: TableSchema | undefined, columns: number, rows: number): TableSchema {
  const fitted: TableSchema = { columns: [] };
  for (let i = 0; i < columns; i++) fitted.columns.push(schema?.columns[i] ?? { kind: "text" });
  if (schema?.widths && schema.widths.length === columns) fitted.widths = schema.widths.slice();
  if (schema?.rowHeights && schema.rowHeights.length === rows) fitted.rowHeights = schema.rowHeights.slice();
  return fitted;
}

function copy(table: Table): Table {
  return {
    data: { headers: table.data.headers.slice(), rows: table.data.rows.map((row) => row.slice()) },
    schema: {
      columns: table.schema.columns.map((c) => ({ ...c, options: c.options?.map((o) => ({ ...o })) })),
      ...(table.schema.widths ? { widths: table.schema.widths.slice() } : {}),
      ...(table.schema.rowHeights ? { rowHeights: table.schema.rowHeights.slice() } : {}),
    },
  };
}

const columnCount = (table: Table) => table.data.headers.length;

// An empty row at `index` (0 ..= row count).
export function insertRow(table: Table, index: number): Table | null {
  if (index < 0 || index > table.data.rows.length) return null;
  const next = copy(table);
  next.data.rows.splice(index, 0, Array<string>(columnCount(table)).fill(""));
  next.schema.rowHeights?.splice(index, 0, MIN_ROW_HEIGHT);
  return next;
}

// A text column at `index` (0 ..= column count), headed "Column n+1".
export function insertColumn(table: Table, index: number): Table | null {
  const count = columnCount(table);
  if (index < 0 || index > count) return null;
  const next = copy(table);
  next.data.headers.splice(index, 0, "Column " + (count + 1));
  for (const row of next.data.rows) row.splice(index, 0, "");
  next.schema.columns.splice(index, 0, { kind: "text" });
  next.schema.widths?.splice(index, 0, NEW_COLUMN_WIDTH);
  return next;
}

// Refused (null) for the only row.
export function deleteRow(table: Table, index: number): Table | null {
  if (index < 0 || index >= table.data.rows.length || table.data.rows.length <= 1) return null;
  const next = copy(table);
  next.data.rows.splice(index, 1);
  next.schema.rowHeights?.splice(index, 1);
  return next;
}

// "table" when it was the only column: the whole table goes.
export function deleteColumn(table: Table, index: number): Table | "table" | null {
  const count = columnCount(table);
  if (index < 0 || index >= count) return null;
  if (count === 1) return "table";
  const next = copy(table);
  next.data.headers.splice(index, 1);
  for (const row of next.data.rows) row.splice(index, 1);
  next.schema.columns.splice(index, 1);
  next.schema.widths?.splice(index, 1);
  return next;
}

function move<T>(list: T[], from: number, to: number): void {
  const [item] = list.splice(from, 1);
  list.splice(to, 0, item);
}

export function moveColumn(table: Table, from: number, to: number): Table | null {
  const count = columnCount(table);
  if (from < 0 || from >= count || to < 0 || to >= count) return null;
  const next = copy(table);
  move(next.data.headers, from, to);
  for (const row of next.data.rows) move(row, from, to);
  move(next.schema.columns, from, to);
  if (next.schema.widths) move(next.schema.widths, from, to);
  return next;
}

export function moveRow(table: Table, from: number, to: number): Table | null {
  const count = table.data.rows.length;
  if (from < 0 || from >= count || to < 0 || to >= count) return null;
  const next = copy(table);
  move(next.data.rows, from, to);
  if (next.schema.rowHeights) move(next.schema.rowHeights, from, to);
  return next;
}

// The index a dragged column or row lands at: the number of gaps whose
// middles lie before the pointer, less one past the dragged item itself.
export function dropTargetIndex(middles: number[], pointer: number, dragged: number): number {
  const before = middles.filter((middle) => middle < pointer).length;
  return before > dragged ? before - 1 : before;
}

const NUMBER = /^-?(?:\d+(?:\.\d+)?|\.\d+)$/;
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

// Numbers compare as numbers, anything else by locale with numeric
// collation, ignoring case and accents.
export function compareCellValues(a: string, b: string): number {
  const x = a.trim();
  const y = b.trim();
  if (NUMBER.test(x) && NUMBER.test(y)) return Number(x) - Number(y);
  return collator.compare(x, y);
}

// The row order sorting by `column` gives (indices into the rows).
export function sortedOrder(rows: string[][], column: number, direction: "asc" | "desc"): number[] {
  const order = rows.map((_, i) => i);
  const sign = direction === "asc" ? 1 : -1;
  return order.sort((i, j) => sign * compareCellValues(rows[i][column] ?? "", rows[j][column] ?? "") || i - j);
}

// The values of a select cell: labels split at "," (multi) or the whole text.
export function cellValues(value: string, multi: boolean): string[] {
  if (!multi) return value.trim() ? [value.trim()] : [];
  return value
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

export type ColumnKind = "text" | "single" | "multi";

export function columnKind(spec: ColumnSpec | undefined): ColumnKind {
  return spec?.kind === "select" ? (spec.multi ? "multi" : "single") : "text";
}

// Turns a column into another kind: options kept from a select column or
// collected from the cells; multi to single keeps each cell's first value.
export function changeColumnType(table: Table, column: number, kind: ColumnKind): Table | null {
  if (column < 0 || column >= columnCount(table)) return null;
  const next = copy(table);
  const before = next.schema.columns[column];
  const wasMulti = columnKind(before) === "multi";
  if (kind === "text") {
    next.schema.columns[column] = { kind: "text" };
    return next;
  }
  let options = before?.kind === "select" ? (before.options ?? []) : null;
  if (!options) {
    const labels: string[] = [];
    for (const row of next.data.rows) {
      for (const value of cellValues(row[column] ?? "", kind === "multi")) {
        const label = cleanOptionLabel(value).trim();
        if (label && !labels.includes(label)) labels.push(label);
      }
    }
    options = labels.map((label) => ({ label }));
  }
  if (wasMulti && kind === "single") {
    for (const row of next.data.rows) row[column] = cellValues(row[column] ?? "", true)[0] ?? "";
  }
  next.schema.columns[column] = { kind: "select", multi: kind === "multi", options };
  return next;
}

export type OptionChange = { table: Table } | { error: string };

function selectSpec(table: Table, column: number) {
  const spec = table.schema.columns[column];
  return spec?.kind === "select" ? spec : null;
}

const exists = (label: string) => "“" + label + "” already exists";

// Renames an option and that value in every cell of the column; an empty
// name keeps the old one, a name of another option is refused.
export function renameOption(table: Table, column: number, from: string, to: string): OptionChange | null {
  const spec = selectSpec(table, column);
  const name = cleanOptionLabel(to).trim();
  if (!spec || !spec.options?.some((o) => o.label === from)) return null;
  if (!name || name === from) return { table };
  if (spec.options.some((o) => o.label === name)) return { error: exists(name) };
  const next = copy(table);
  const nextSpec = selectSpec(next, column)!;
  nextSpec.options = nextSpec.options!.map((o) => (o.label === from ? { ...o, label: name } : o));
  for (const row of next.data.rows) {
    const values = cellValues(row[column] ?? "", !!spec.multi);
    if (values.includes(from)) row[column] = values.map((v) => (v === from ? name : v)).join(", ");
  }
  return { table: next };
}

export function addOption(table: Table, column: number, label: string): OptionChange | null {
  const spec = selectSpec(table, column);
  const name = cleanOptionLabel(label).trim();
  if (!spec || !name) return null;
  if (spec.options?.some((o) => o.label === name)) return { error: exists(name) };
  const next = copy(table);
  const nextSpec = selectSpec(next, column)!;
  nextSpec.options = [...(nextSpec.options ?? []), { label: name }];
  return { table: next };
}

// Removes an option from the column's list; cell values stay as they are.
export function removeOption(table: Table, column: number, label: string): Table | null {
  const spec = selectSpec(table, column);
  if (!spec?.options?.some((o) => o.label === label)) return null;
  const next = copy(table);
  const nextSpec = selectSpec(next, column)!;
  nextSpec.options = nextSpec.options!.filter((o) => o.label !== label);
  return next;
}
