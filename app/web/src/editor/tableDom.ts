// The editable table of the block editor: built from the table's text and
// comment with DOM calls, read back into them at every commit. The block's
// element keeps the comment text as an attribute; the schema is always
// re-read from it. Cells hold lines (small lists) whose text areas are
// editable; select columns hold a button showing the chosen values as pills.
import type { InlineNode, TableSchema } from "../markdown/docModel";
import { parseInline, serializeInline } from "../markdown/inline";
import {
  formatCellLine,
  formatTableComment,
  formatTableText,
  parseTableComment,
  parseTableText,
  splitCellLines,
  type CellLine,
} from "../markdown/tables";
import { cellValues, fitSchema, pillColorIndex, PILL_COLORS, type Table } from "./tableRules";

export interface TableContext {
  renderInline(nodes: InlineNode[], into: Node): void;
  readInline(area: Node): InlineNode[];
  // Whether a line's text is read as typed (the line being edited).
  typed?(area: HTMLElement): boolean;
  inlineSource(nodes: InlineNode[]): string;
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  if (className) element.className = className;
  return element;
}

function chrome<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ""): HTMLElementTagNameMap[K] {
  const element = el(tag, "vq-chrome " + className);
  element.contentEditable = "false";
  if (text) element.textContent = text;
  return element;
}

function button(className: string, text: string, label: string, title?: string): HTMLButtonElement {
  const b = chrome("button", className, text);
  b.type = "button";
  b.setAttribute("aria-label", label);
  if (title) b.title = title;
  return b;
}

export function lineMarker(line: CellLine): string {
  switch (line.kind) {
    case "bullet":
      return "•";
    case "ordered":
      return line.number + ".";
    case "task":
      return line.checked ? "☑" : "☐";
    case "paragraph":
      return "";
  }
}

// One cell line: its marker and an editable text area.
export function renderCellLine(line: CellLine, context: TableContext): HTMLElement {
  const element = el("div", "vq-cell-line");
  element.dataset.kind = line.kind;
  if (line.kind === "ordered") element.dataset.number = String(line.number);
  if (line.kind === "task") element.dataset.checked = String(line.checked);
  const marker = lineMarker(line);
  if (marker) element.append(chrome("span", "vq-cell-marker", marker));
  const area = el("div", "vq-cell-text");
  area.contentEditable = "true";
  context.renderInline(parseInline(line.text), area);
  if (!area.firstChild) area.append(el("br"));
  element.append(area);
  return element;
}

function pills(value: string, multi: boolean, into: HTMLElement): void {
  const values = cellValues(value, multi);
  if (!values.length) into.append(el("span", "vq-select-placeholder"));
  for (const label of values) {
    const pill = el("span", "vq-pill");
    pill.textContent = label;
    pill.style.setProperty("--vq-pill", PILL_COLORS[pillColorIndex(label)]);
    into.append(pill);
  }
  if (!values.length) into.lastElementChild!.textContent = "Select…";
}

function selectCell(value: string, multi: boolean): HTMLButtonElement {
  const cell = button("vq-select-cell", "", value.trim() ? "Edit selection: " + value.trim() : "Add selection");
  cell.dataset.value = value;
  pills(value, multi, cell);
  cell.append(el("span", "vq-select-caret"));
  cell.lastElementChild!.textContent = "▾";
  return cell;
}

function textCell(cell: HTMLElement, text: string, context: TableContext): void {
  for (const line of splitCellLines(text)) cell.append(renderCellLine(line, context));
}

// Builds the table of a table block into `element` (which it empties).
export function renderTable(
  element: HTMLElement,
  text: string,
  schema: TableSchema | undefined,
  context: TableContext,
): void {
  const data = parseTableText(text);
  const fitted = fitSchema(schema, data.headers.length, data.rows.length);
  const comment = formatTableComment(schema ? fitted : undefined);
  element.contentEditable = "false";
  if (comment) element.dataset.comment = comment;
  else delete element.dataset.comment;
  const wrap = el("div", "vq-table-wrap");
  const table = el("table", "vq-table");
  const widths = fitted.widths;
  if (widths && widths.every((w) => Number.isFinite(w) && w > 0)) {
    table.style.tableLayout = "fixed";
    table.style.width = widths.reduce((a, b) => a + b, 0) + "px";
    table.style.minWidth = "100%";
    const group = el("colgroup");
    for (const width of widths) group.append(Object.assign(el("col"), { style: `width: ${width}px` }));
    table.append(group);
  }
  const head = table.createTHead().insertRow();
  data.headers.forEach((header, column) => {
    const th = el("th");
    th.append(chrome("span", "vq-col-grip", "⠿"));
    th.lastElementChild!.setAttribute("title", "Drag to reorder column");
    textCell(th, header, context);
    th.append(button("vq-sort", "↕", "Sort column"));
    if (fitted.columns[column]?.kind === "select") th.append(button("vq-col-options", "⚙", "Edit column options"));
    th.append(chrome("span", "vq-col-resize"));
    th.lastElementChild!.setAttribute("title", "Drag to resize column");
    head.append(th);
  });
  const body = table.createTBody();
  data.rows.forEach((row, index) => {
    const tr = body.insertRow();
    const height = fitted.rowHeights?.[index];
    if (height) tr.style.height = height + "px";
    row.forEach((value, column) => {
      const td = el("td");
      if (column === 0) {
        td.append(chrome("span", "vq-row-grip", "⠿"));
        td.lastElementChild!.setAttribute("title", "Drag to reorder row");
        td.append(chrome("span", "vq-row-resize"));
        td.lastElementChild!.setAttribute("title", "Drag to resize row");
      }
      const spec = fitted.columns[column];
      if (spec?.kind === "select") td.append(selectCell(value, !!spec.multi));
      else textCell(td, value, context);
      tr.append(td);
    });
  });
  wrap.append(table);
  reachDown(table);
  element.replaceChildren(wrap, button("vq-add-row", "+", "Add row"), button("vq-add-column", "+", "Add column"));
}

// The header's column-resize handles reach down the whole table, so a
// column is resized from the edge of any of its cells without a handle in
// every body cell: thousands of positioned elements in a long table, each
// styled, laid out and painted again whenever its row moves (a sort).
function reachDown(table: HTMLTableElement): void {
  if (typeof ResizeObserver === "undefined") return;
  new ResizeObserver(() => {
    const bottom = table.getBoundingClientRect().bottom;
    for (const handle of table.querySelectorAll<HTMLElement>(":scope > thead > tr > th > .vq-col-resize"))
      handle.style.height = Math.max(0, bottom - handle.parentElement!.getBoundingClientRect().top) + "px";
  }).observe(table);
}

function readLine(line: HTMLElement, context: TableContext): string {
  const area = line.querySelector<HTMLElement>(":scope > .vq-cell-text");
  const nodes = area ? context.readInline(area) : [];
  const text = area && context.typed?.(area) ? context.inlineSource(nodes) : serializeInline(nodes);
  const kind = line.dataset.kind;
  const cellLine: CellLine =
    kind === "bullet"
      ? { kind, text }
      : kind === "ordered"
        ? { kind, number: Number(line.dataset.number) || 1, text }
        : kind === "task"
          ? { kind, checked: line.dataset.checked === "true", text }
          : { kind: "paragraph", text };
  return formatCellLine(cellLine);
}

// What each cell read back as; the editor forgets a cell when a mutation
// touches it, so moving rows keeps their cells' readings.
export const cellReadings = new WeakMap<HTMLElement, string>();

export function readCell(cell: HTMLElement, context: TableContext): string {
  const known = cellReadings.get(cell);
  if (known !== undefined) return known;
  const lines: HTMLElement[] = [];
  let typed = false;
  for (const child of cell.children) {
    if (child.classList.contains("vq-select-cell")) return ((child as HTMLElement).dataset.value ?? "").trim();
    if (!child.classList.contains("vq-cell-line")) continue;
    lines.push(child as HTMLElement);
    const area = child.lastElementChild as HTMLElement | null;
    if (area && context.typed?.(area)) typed = true;
  }
  const text = lines.length ? lines.map((line) => readLine(line, context)).join("\n") : (cell.textContent ?? "").trim();
  if (!typed) cellReadings.set(cell, text);
  return text;
}

export function tableSchemaOf(element: HTMLElement): TableSchema | undefined {
  const comment = element.dataset.comment;
  return comment ? (parseTableComment(comment) ?? undefined) : undefined;
}

// The table of a table block's element as data and schema.
export function readTable(element: HTMLElement, context: TableContext): Table {
  const table = element.querySelector("table");
  const headers = table ? Array.from(table.tHead?.rows[0]?.cells ?? []).map((c) => readCell(c, context)) : [];
  const rows = table
    ? Array.from(table.tBodies[0]?.rows ?? []).map((r) => Array.from(r.cells).map((c) => readCell(c, context)))
    : [];
  const data = { headers: headers.length ? headers : ["Column 1"], rows };
  return { data, schema: fitSchema(tableSchemaOf(element), data.headers.length, rows.length) };
}

export function tableText(element: HTMLElement, context: TableContext): { text: string; schema?: TableSchema } {
  const { data } = readTable(element, context);
  const schema = tableSchemaOf(element);
  return schema ? { text: formatTableText(data), schema } : { text: formatTableText(data) };
}

// The caret's place in a table: row (-1 for the header), column, line, offset.
export interface CellPlace {
  row: number;
  column: number;
}

export function cellPlace(cell: HTMLTableCellElement): CellPlace {
  const row = cell.parentElement as HTMLTableRowElement;
  const inHead = row.parentElement?.tagName === "THEAD";
  return { row: inHead ? -1 : row.sectionRowIndex, column: cell.cellIndex };
}

export function cellAt(element: HTMLElement, place: CellPlace): HTMLTableCellElement | null {
  const table = element.querySelector("table");
  if (!table) return null;
  const row = place.row < 0 ? table.tHead?.rows[0] : table.tBodies[0]?.rows[place.row];
  return (row?.cells[place.column] as HTMLTableCellElement | undefined) ?? null;
}

// The cells in document order: the header, then the body row by row.
export function cellsInOrder(element: HTMLElement): HTMLTableCellElement[] {
  return Array.from(element.querySelectorAll<HTMLTableCellElement>("th, td"));
}
