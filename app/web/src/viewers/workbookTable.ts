// A worksheet's first 1001 rows and 200 columns as table data.
import { spreadsheetCellText } from "./spreadsheetCellText";
import type { TableData } from "./tableData";

export const MAX_SHEET_ROWS = 1000;
export const MAX_SHEET_COLUMNS = 200;

// What the view needs of a worksheet (the spreadsheet reader's, or a test's).
export interface SheetLike {
  name: string;
  rowCount: number;
  columnCount: number;
  getRow(index: number): { cellCount: number; getCell(column: number): { value: unknown; numFmt?: string } };
}

export function sheetTable(sheet: SheetLike): TableData {
  const lastRow = Math.min(sheet.rowCount, MAX_SHEET_ROWS + 1);
  const read: string[][] = [];
  for (let r = 1; r <= lastRow; r++) {
    const row = sheet.getRow(r);
    const cells: string[] = [];
    const width = Math.min(row.cellCount, MAX_SHEET_COLUMNS);
    for (let c = 1; c <= width; c++) {
      const cell = row.getCell(c);
      cells.push(spreadsheetCellText(cell.value, cell.numFmt || undefined));
    }
    read.push(cells);
  }
  if (read.length === 0)
    return { headers: [""], rows: [], totalRows: 0, totalColumns: Math.max(1, sheet.columnCount), truncated: false };
  const columns = Math.min(MAX_SHEET_COLUMNS, Math.max(1, ...read.map((r) => r.length)));
  const fit = (row: string[]) =>
    [...row, ...Array<string>(Math.max(0, columns - row.length)).fill("")].slice(0, columns);
  const [head, ...data] = read;
  return {
    headers: fit(head),
    rows: data.map(fit),
    totalRows: Math.max(sheet.rowCount - 1, data.length),
    totalColumns: Math.max(sheet.columnCount, columns),
    truncated: sheet.rowCount - 1 > data.length,
  };
}
