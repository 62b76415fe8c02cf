// What the user does in a table of the page: the keyboard inside cells, the
// context menu's structural operations, sorting, select cells and column
// resizing. Every structural change snapshots, rebuilds the table element
// from the new data and schema, puts the caret into its target cell and
// commits (through the host's `structural`). Only the sort state is kept
// outside the file.
import { formatTableComment, formatTableText, type CellLine } from "../markdown/tables";
import { placeCaret, selectionRange } from "./caret";
import { closeEditorMenu, openEditorMenu, type MenuEntry } from "./editorMenu";
import { renderBlock, type PageContext } from "./pageDom";
import { openOptionEditor } from "./optionEditor";
import { nextElement, previousElement } from "./sections";
import {
  cellAt,
  cellPlace,
  cellsInOrder,
  readCell,
  readTable,
  renderCellLine,
  tableSchemaOf,
  type CellPlace,
  type TableContext,
} from "./tableDom";
import {
  cellValues,
  changeColumnType,
  columnKind,
  deleteColumn,
  deleteRow,
  insertColumn,
  insertRow,
  dropTargetIndex,
  MIN_COLUMN_WIDTH,
  MIN_ROW_HEIGHT,
  moveColumn,
  moveRow,
  sortedOrder,
  type ColumnKind,
  type Table,
} from "./tableRules";

export interface TableHost {
  page: HTMLElement;
  context: PageContext;
  tableContext: TableContext;
  // Snapshot, change, commit at once.
  structural(change: () => void): void;
}

interface SortState {
  element: HTMLElement;
  column: number;
  direction: "asc" | "desc";
  original: HTMLTableRowElement[];
}

const LINE_SHORTCUTS: [RegExp, (m: RegExpExecArray) => CellLine][] = [
  [/^[-*+]$/, () => ({ kind: "bullet", text: "" })],
  [/^\[ ?\]$/, () => ({ kind: "task", checked: false, text: "" })],
  [/^\[[xX]\]$/, () => ({ kind: "task", checked: true, text: "" })],
  [/^(\d{1,9})\.$/, (m) => ({ kind: "ordered", number: Number(m[1]), text: "" })],
];

// The cell line a line's whole text turns it into with Space, if any.
export function cellLineShortcut(text: string): CellLine | null {
  for (const [pattern, make] of LINE_SHORTCUTS) {
    const match = pattern.exec(text);
    if (match) return make(match);
  }
  return null;
}

function lineOf(line: HTMLElement): CellLine {
  const kind = line.dataset.kind;
  if (kind === "bullet") return { kind, text: "" };
  if (kind === "ordered") return { kind, number: Number(line.dataset.number) || 1, text: "" };
  if (kind === "task") return { kind, checked: line.dataset.checked === "true", text: "" };
  return { kind: "paragraph", text: "" };
}

export class TableEditing {
  private sort: SortState | null = null;

  constructor(private readonly host: TableHost) {}

  tableOf(node: Node | null): HTMLElement | null {
    const element = node instanceof Element ? node : node?.parentElement;
    const block = element?.closest<HTMLElement>('.vq-block[data-type="table"]');
    return block && this.host.page.contains(block) ? block : null;
  }

  private read(element: HTMLElement): Table {
    return readTable(element, this.host.tableContext);
  }

  // Replaces the table element with one built from `table`; the caret goes
  // to the end of `caret`'s cell.
  private rebuild(element: HTMLElement, table: Table, caret: CellPlace | null): HTMLElement {
    const next = renderBlock(
      { type: "table", text: formatTableText(table.data), schema: table.schema },
      this.host.context,
    );
    element.replaceWith(next);
    // A rebuilt table starts unsorted: its rows are new elements.
    if (this.sort?.element === element) this.sort = null;
    if (caret) this.caretInto(next, caret);
    return next;
  }

  caretInto(element: HTMLElement, place: CellPlace, offset = Number.MAX_SAFE_INTEGER): void {
    const cell = cellAt(element, place);
    if (!cell) return;
    const areas = cell.querySelectorAll<HTMLElement>(".vq-cell-text");
    const area = areas[areas.length - 1];
    if (area) {
      area.focus();
      placeCaret(area, offset);
    } else cell.querySelector<HTMLElement>(".vq-select-cell")?.focus();
  }

  // An operation on the table; null leaves it as it was, "table" removes it.
  // The rebuilt table element, if any.
  operate(
    element: HTMLElement,
    change: (table: Table) => Table | "table" | null,
    caret: (t: Table) => CellPlace,
  ): HTMLElement | null {
    const result = change(this.read(element));
    if (!result) return null;
    let next: HTMLElement | null = null;
    this.host.structural(() => {
      if (result === "table") {
        const neighbour = (nextElement(element) ?? previousElement(element)) as HTMLElement | null;
        element.remove();
        const area = neighbour?.querySelector<HTMLElement>(".vq-content, .vq-cell-text");
        if (area) placeCaret(area, 0);
        return;
      }
      next = this.rebuild(element, result, caret(result));
    });
    return next;
  }

  // The option editor of a select column, beside `anchor`.
  openOptionEditor(element: HTMLElement, column: number, anchor: DOMRect): void {
    closeEditorMenu();
    let current = element;
    openOptionEditor(anchor, column, {
      read: () => this.read(current),
      write: (table) =>
        this.host.structural(() => {
          current = this.rebuild(current, table, null);
        }),
      done: () => {
        if (current.isConnected) this.host.page.focus();
      },
    });
  }

  // ---- Keyboard ----

  // Whether the key was handled.
  onKeyDown(event: KeyboardEvent): boolean {
    const range = selectionRange(this.host.page);
    const element = range ? this.tableOf(range.startContainer) : null;
    if (!range || !element) return false;
    const cell = (
      range.startContainer instanceof Element ? range.startContainer : range.startContainer.parentElement
    )?.closest<HTMLTableCellElement>("th, td");
    if (!cell) return false;
    const place = cellPlace(cell);
    const command = event.metaKey || event.ctrlKey;
    if (event.key === "Tab" && !command && !event.altKey) {
      event.preventDefault();
      this.tab(element, cell, event.shiftKey);
      return true;
    }
    if (event.key === "Enter" && command) {
      event.preventDefault();
      this.operate(
        element,
        (t) => insertRow(t, place.row + 1),
        () => ({ row: place.row + 1, column: 0 }),
      );
      return true;
    }
    if (command || event.altKey) return false;
    const line = (
      range.startContainer instanceof Element ? range.startContainer : range.startContainer.parentElement
    )?.closest<HTMLElement>(".vq-cell-line");
    const area = line?.querySelector<HTMLElement>(":scope > .vq-cell-text");
    if ((event.key === "ArrowUp" || event.key === "ArrowDown") && !event.shiftKey) {
      const row = place.row + (event.key === "ArrowUp" ? -1 : 1);
      const target = cellAt(element, { row, column: place.column });
      if (!target || row < -1) return false;
      event.preventDefault();
      this.caretInto(element, { row, column: place.column }, area ? offsetIn(area, range) : 0);
      return true;
    }
    if (!line || !area) return false;
    if (event.key === " " && range.collapsed && line.dataset.kind === "paragraph") {
      const text = area.textContent ?? "";
      const shortcut = offsetIn(area, range) === text.length ? cellLineShortcut(text) : null;
      if (!shortcut) return false;
      event.preventDefault();
      this.host.structural(() => {
        const fresh = renderCellLine(shortcut, this.host.tableContext);
        line.replaceWith(fresh);
        placeCaret(fresh.querySelector<HTMLElement>(".vq-cell-text")!, 0);
      });
      return true;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      if (event.shiftKey) {
        this.host.structural(() => insertBreak(range));
        return true;
      }
      this.host.structural(() => this.enter(line, area, range));
      return true;
    }
    return false;
  }

  private tab(element: HTMLElement, cell: HTMLTableCellElement, back: boolean): void {
    const cells = cellsInOrder(element);
    const index = cells.indexOf(cell);
    if (back) {
      this.caretInto(element, cellPlace(cells[Math.max(0, index - 1)]));
      return;
    }
    if (index < cells.length - 1) {
      this.caretInto(element, cellPlace(cells[index + 1]));
      return;
    }
    const row = cellPlace(cell).row + 1;
    this.operate(
      element,
      (t) => insertRow(t, row),
      () => ({ row, column: 0 }),
    );
  }

  private enter(line: HTMLElement, area: HTMLElement, range: Range): void {
    const kind = line.dataset.kind;
    const empty = (area.textContent ?? "") === "";
    if (empty && kind !== "paragraph") {
      const fresh = renderCellLine({ kind: "paragraph", text: "" }, this.host.tableContext);
      line.replaceWith(fresh);
      placeCaret(fresh.querySelector<HTMLElement>(".vq-cell-text")!, 0);
      return;
    }
    const tail = document.createRange();
    tail.setStart(range.startContainer, range.startOffset);
    tail.setEnd(area, area.childNodes.length);
    const moved = tail.extractContents();
    const model = lineOf(line);
    const next = renderCellLine(
      model.kind === "ordered"
        ? { ...model, number: model.number + 1 }
        : model.kind === "task"
          ? { ...model, checked: false }
          : model,
      this.host.tableContext,
    );
    const nextArea = next.querySelector<HTMLElement>(".vq-cell-text")!;
    if (moved.textContent) nextArea.replaceChildren(moved);
    if (!area.firstChild) area.append(document.createElement("br"));
    line.after(next);
    placeCaret(nextArea, 0);
  }

  // ---- Mouse ----

  // Whether the click was the table's own (sort, add buttons, select cells).
  onClick(event: MouseEvent): boolean {
    const target = event.target as HTMLElement;
    const element = this.tableOf(target);
    if (!element) return false;
    const sort = target.closest<HTMLElement>(".vq-sort");
    if (sort) {
      this.cycleSort(element, (sort.closest("th") as HTMLTableCellElement).cellIndex);
      return true;
    }
    if (target.closest(".vq-add-row")) {
      this.operate(
        element,
        (t) => insertRow(t, t.data.rows.length),
        () => ({ row: -1, column: 0 }),
      );
      return true;
    }
    if (target.closest(".vq-add-column")) {
      this.operate(
        element,
        (t) => insertColumn(t, t.data.headers.length),
        () => ({ row: -1, column: 0 }),
      );
      return true;
    }
    const options = target.closest<HTMLElement>(".vq-col-options");
    if (options) {
      const th = options.closest("th") as HTMLTableCellElement;
      this.openOptionEditor(element, th.cellIndex, options.getBoundingClientRect());
      return true;
    }
    const select = target.closest<HTMLElement>(".vq-select-cell");
    if (select) {
      this.openSelectMenu(element, select.closest("td") as HTMLTableCellElement, select);
      return true;
    }
    return false;
  }

  onContextMenu(event: MouseEvent): boolean {
    const target = event.target as HTMLElement;
    const element = this.tableOf(target);
    const cell = target.closest<HTMLTableCellElement>("th, td");
    if (!element || !cell) return false;
    event.preventDefault();
    const place = cellPlace(cell);
    const body = place.row >= 0;
    const kind = columnKind(readTable(element, this.host.tableContext).schema.columns[place.column]);
    const at = (t: Table, row: number, column: number): CellPlace => ({
      row: Math.min(row, t.data.rows.length - 1),
      column: Math.min(column, t.data.headers.length - 1),
    });
    const op = (change: (t: Table) => Table | "table" | null, caret: (t: Table) => CellPlace) => () =>
      this.operate(element, change, caret);
    const menuAt = new DOMRect(event.clientX, event.clientY, 0, 0);
    const entries: MenuEntry[] = [
      ...(body
        ? [
            {
              label: "Insert row above",
              action: op(
                (t) => insertRow(t, place.row),
                () => place,
              ),
            },
            {
              label: "Insert row below",
              action: op(
                (t) => insertRow(t, place.row + 1),
                () => ({ ...place, row: place.row + 1 }),
              ),
            },
          ]
        : []),
      {
        label: "Insert column left",
        action: op(
          (t) => insertColumn(t, place.column),
          () => place,
        ),
      },
      {
        label: "Insert column right",
        action: op(
          (t) => insertColumn(t, place.column + 1),
          () => ({ ...place, column: place.column + 1 }),
        ),
      },
      "divider",
      ...(body
        ? [
            {
              label: "Delete row",
              action: op(
                (t) => deleteRow(t, place.row),
                (t) => at(t, place.row, place.column),
              ),
            },
          ]
        : []),
      {
        label: "Delete column",
        action: op(
          (t) => deleteColumn(t, place.column),
          (t) => at(t, place.row, place.column),
        ),
      },
      {
        label: "Delete table",
        danger: true,
        action: op(
          () => "table",
          () => place,
        ),
      },
      "divider",
      { heading: "Column type" },
      ...(["text", "single", "multi"] as ColumnKind[]).map((k) => ({
        label: k === "text" ? "Text" : k === "single" ? "Select (single)" : "Select (multi)",
        checked: kind === k,
        action: () => {
          const next = this.operate(
            element,
            (t) => changeColumnType(t, place.column, k),
            () => place,
          );
          const spec = next ? tableSchemaOf(next)?.columns[place.column] : undefined;
          if (next && spec?.kind === "select" && !spec.options?.length)
            this.openOptionEditor(next, place.column, menuAt);
        },
      })),
      {
        label: "Edit options…",
        disabled: kind === "text",
        action: () => this.openOptionEditor(element, place.column, menuAt),
      },
    ];
    openEditorMenu({ x: event.clientX, y: event.clientY }, "Table", () => entries);
    return true;
  }

  private openSelectMenu(element: HTMLElement, cell: HTMLTableCellElement, button: HTMLElement): void {
    const place = cellPlace(cell);
    let current = element;
    const spec = () => readTable(current, this.host.tableContext).schema.columns[place.column];
    const multi = !!spec()?.multi;
    let chosen = cellValues(button.dataset.value ?? "", multi);
    const write = () => {
      const table = readTable(current, this.host.tableContext);
      table.data.rows[place.row][place.column] = chosen.join(", ");
      this.host.structural(() => {
        current = this.rebuild(current, table, null);
      });
    };
    openEditorMenu(button, "Select", () => {
      const options = spec()?.options ?? [];
      const editOptions = () =>
        this.openOptionEditor(current, place.column, (cellAt(current, place) ?? cell).getBoundingClientRect());
      if (!options.length) return [{ label: "+ Add options…", action: editOptions }];
      const items: MenuEntry[] = options.map((option) => ({
        label: option.label,
        checked: chosen.includes(option.label),
        keepOpen: multi,
        action: () => {
          if (multi)
            chosen = chosen.includes(option.label)
              ? chosen.filter((v) => v !== option.label)
              : [...chosen, option.label];
          else chosen = [option.label];
          write();
        },
      }));
      return [...items, "divider", { label: "Edit options…", action: editOptions }];
    });
  }

  // ascending, descending, off (the order from before the first click).
  // The rows are reordered in the page (no rebuild), then committed.
  private cycleSort(element: HTMLElement, column: number): void {
    const body = element.querySelector("table")?.tBodies[0];
    if (!body) return;
    const rows = Array.from(body.rows);
    const state = this.sort?.element === element ? this.sort : null;
    let direction: "asc" | "desc" | null;
    if (!state || state.column !== column) direction = "asc";
    else direction = state.direction === "asc" ? "desc" : null;
    const original = state ? state.original : rows;
    let order: HTMLTableRowElement[];
    if (direction) {
      const values = rows.map((row) => [readCell(row.cells[column] as HTMLElement, this.host.tableContext)]);
      order = sortedOrder(values, 0, direction).map((i) => rows[i]);
    } else order = original.filter((row) => row.parentElement === body);
    this.sort = direction ? { element, column, direction, original } : null;
    this.host.structural(() => {
      // Sizes are read before the first write, so none of them lays out.
      const schema = tableSchemaOf(element);
      if (schema?.rowHeights?.length === rows.length) {
        schema.rowHeights = order.map((row) => Math.round(row.getBoundingClientRect().height));
        element.dataset.comment = formatTableComment(schema);
      }
      reorderRows(body, order);
      this.showSort(element);
    });
  }

  private showSort(element: HTMLElement): void {
    const state = this.sort?.element === element ? this.sort : null;
    element.querySelectorAll<HTMLTableCellElement>("th").forEach((th) => {
      const button = th.querySelector<HTMLElement>(".vq-sort");
      if (!button) return;
      const sorted = state?.column === th.cellIndex ? state.direction : null;
      button.textContent = sorted === "asc" ? "▲" : sorted === "desc" ? "▼" : "↕";
      button.setAttribute(
        "aria-label",
        sorted
          ? `Sorted ${sorted === "asc" ? "ascending" : "descending"}, click to ${sorted === "asc" ? "sort descending" : "clear sort"}`
          : "Sort column",
      );
    });
  }

  // ---- Column resizing ----

  onPointerDown(event: PointerEvent): boolean {
    const target = event.target as HTMLElement;
    const grip = target.closest<HTMLElement>(".vq-col-grip, .vq-row-grip");
    if (grip && this.tableOf(grip)) return this.dragGrip(event, grip);
    const rowHandle = target.closest<HTMLElement>(".vq-row-resize");
    if (rowHandle && this.tableOf(rowHandle)) return this.resizeRow(event, rowHandle);
    const handle = target.closest<HTMLElement>(".vq-col-resize");
    const element = handle ? this.tableOf(handle) : null;
    if (!handle || !element) return false;
    event.preventDefault();
    const table = element.querySelector("table")!;
    const column = (handle.closest("th, td") as HTMLTableCellElement).cellIndex;
    const headers = Array.from(table.tHead!.rows[0].cells);
    const start = headers.map((th) => th.getBoundingClientRect().width);
    const previous = {
      layout: table.style.tableLayout,
      width: table.style.width,
      cols: table.querySelector("colgroup"),
    };
    const group = document.createElement("colgroup");
    const cols = start.map((width) => Object.assign(document.createElement("col"), { style: `width: ${width}px` }));
    group.append(...cols);
    const restore = () => {
      group.remove();
      if (previous.cols) table.prepend(previous.cols);
      table.style.tableLayout = previous.layout;
      table.style.width = previous.width;
    };
    try {
      handle.setPointerCapture(event.pointerId);
    } catch {
      return true;
    }
    previous.cols?.remove();
    table.prepend(group);
    table.style.tableLayout = "fixed";
    const widths = start.slice();
    const apply = () => {
      cols[column].style.width = widths[column] + "px";
      table.style.width = widths.reduce((a, b) => a + b, 0) + "px";
    };
    apply();
    const move = (e: PointerEvent) => {
      widths[column] = Math.max(MIN_COLUMN_WIDTH, start[column] + e.clientX - event.clientX);
      apply();
    };
    const end = (e: PointerEvent) => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", end);
      handle.removeEventListener("pointercancel", end);
      restore();
      if (e.type === "pointercancel") return;
      const current = this.read(element);
      current.schema.widths = widths.map((w) => Math.max(MIN_COLUMN_WIDTH, Math.round(w)));
      this.host.structural(() => this.rebuild(element, current, null));
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", end);
    handle.addEventListener("pointercancel", end);
    return true;
  }

  // Reordering a column or row by its grip: a drop line at the target gap,
  // the move committed on release; a cancelled pointer changes nothing.
  private dragGrip(event: PointerEvent, grip: HTMLElement): boolean {
    const element = this.tableOf(grip)!;
    const table = element.querySelector("table");
    if (!table || event.button !== 0) return false;
    event.preventDefault();
    const columns = grip.classList.contains("vq-col-grip");
    const items: HTMLElement[] = columns
      ? Array.from(table.tHead?.rows[0]?.cells ?? [])
      : Array.from(table.tBodies[0]?.rows ?? []);
    const from = columns
      ? (grip.closest("th") as HTMLTableCellElement).cellIndex
      : (grip.closest("tr") as HTMLTableRowElement).sectionRowIndex;
    try {
      grip.setPointerCapture(event.pointerId);
    } catch {
      return true;
    }
    const line = document.createElement("div");
    line.className = "vq-table-drop-line";
    Object.assign(line.style, { position: "fixed", pointerEvents: "none", zIndex: "50" });
    document.body.append(line);
    let to = from;
    const move = (e: PointerEvent) => {
      const rects = items.map((item) => item.getBoundingClientRect());
      const middles = rects.map((r) => (columns ? r.left + r.width / 2 : r.top + r.height / 2));
      const pointer = columns ? e.clientX : e.clientY;
      to = dropTargetIndex(middles, pointer, from);
      const gap = middles.filter((m) => m < pointer).length;
      const box = table.getBoundingClientRect();
      const at =
        gap < rects.length
          ? columns
            ? rects[gap].left
            : rects[gap].top
          : columns
            ? rects[rects.length - 1].right
            : rects[rects.length - 1].bottom;
      Object.assign(
        line.style,
        columns
          ? { left: at - 1 + "px", top: box.top + "px", width: "2px", height: box.height + "px" }
          : { left: box.left + "px", top: at - 1 + "px", width: box.width + "px", height: "2px" },
      );
    };
    const end = (e: PointerEvent) => {
      grip.removeEventListener("pointermove", move);
      grip.removeEventListener("pointerup", end);
      grip.removeEventListener("pointercancel", end);
      line.remove();
      if (e.type === "pointercancel" || to === from) return;
      const sorted = this.sort?.element === element ? this.sort : null;
      const next = this.operate(
        element,
        (t) => (columns ? moveColumn(t, from, to) : moveRow(t, from, to)),
        () => (columns ? { row: -1, column: to } : { row: to, column: 0 }),
      );
      // A sorted table stays sorted by the same column, and the present
      // order becomes the one "off" restores.
      if (next && sorted) {
        let column = sorted.column;
        if (columns) {
          if (column === from) column = to;
          else if (from < column && to >= column) column--;
          else if (from > column && to <= column) column++;
        }
        const original = Array.from(next.querySelector("table")?.tBodies[0]?.rows ?? []);
        this.sort = { element: next, column, direction: sorted.direction, original };
        this.showSort(next);
      }
    };
    grip.addEventListener("pointermove", move);
    grip.addEventListener("pointerup", end);
    grip.addEventListener("pointercancel", end);
    return true;
  }

  // Resizing a row: every row is fixed at its height, the dragged one
  // follows the pointer (not below the minimum); release stores all heights.
  private resizeRow(event: PointerEvent, handle: HTMLElement): boolean {
    const element = this.tableOf(handle)!;
    const rows = Array.from(element.querySelector("table")?.tBodies[0]?.rows ?? []);
    const dragged = rows.indexOf(handle.closest("tr") as HTMLTableRowElement);
    if (dragged < 0) return false;
    event.preventDefault();
    try {
      handle.setPointerCapture(event.pointerId);
    } catch {
      return true;
    }
    const previous = rows.map((row) => row.style.height);
    const start = rows.map((row) => row.getBoundingClientRect().height);
    const heights = start.slice();
    rows.forEach((row, i) => (row.style.height = start[i] + "px"));
    const move = (e: PointerEvent) => {
      heights[dragged] = Math.max(MIN_ROW_HEIGHT, start[dragged] + e.clientY - event.clientY);
      rows[dragged].style.height = heights[dragged] + "px";
    };
    const end = (e: PointerEvent) => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", end);
      handle.removeEventListener("pointercancel", end);
      rows.forEach((row, i) => (row.style.height = previous[i]));
      if (e.type === "pointercancel") return;
      const current = this.read(element);
      current.schema.rowHeights = heights.map((h) => Math.max(MIN_ROW_HEIGHT, Math.round(h)));
      this.host.structural(() => this.rebuild(element, current, null));
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", end);
    handle.addEventListener("pointercancel", end);
    return true;
  }

  destroy(): void {
    closeEditorMenu();
  }
}

// Puts `body`'s rows in `order`. The body leaves the table meanwhile: moving
// a row within a body on the page takes its rendering apart and the page's
// selection and ranges along, row by row; out of the page a move is a list
// operation, and the body is taken apart and put back once.
function reorderRows(body: HTMLTableSectionElement, order: HTMLTableRowElement[]): void {
  const table = body.parentElement!;
  const next = body.nextSibling;
  body.remove();
  body.append(...order);
  table.insertBefore(body, next);
}

function offsetIn(area: HTMLElement, range: Range): number {
  const before = document.createRange();
  before.selectNodeContents(area);
  before.setEnd(range.startContainer, range.startOffset);
  return before.toString().length;
}

function insertBreak(range: Range): void {
  range.deleteContents();
  const br = document.createElement("br");
  range.insertNode(br);
  range.setStartAfter(br);
  range.collapse(true);
  window.getSelection()?.removeAllRanges();
  window.getSelection()?.addRange(range);
}
