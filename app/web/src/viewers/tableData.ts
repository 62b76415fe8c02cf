// Rows of a table for the delimited-text and spreadsheet views.
export interface TableData {
  headers: string[];
  rows: string[][];
  totalRows: number;
  totalColumns: number;
  truncated: boolean;
}

export const EMPTY_TABLE: TableData = { headers: [], rows: [], totalRows: 0, totalColumns: 0, truncated: false };

function fit(row: string[], columns: number): string[] {
  if (row.length >= columns) return row.slice(0, columns);
  return [...row, ...Array<string>(columns - row.length).fill("")];
}

// The first row as headers, at most `maxRows` of the rest as data.
export function tableOfRows(all: string[][], maxRows: number): TableData {
  if (all.length === 0) return EMPTY_TABLE;
  const [head, ...data] = all;
  const shown = data.slice(0, Math.max(0, maxRows));
  const columns = Math.max(1, head.length, ...shown.map((r) => r.length));
  return {
    headers: fit(head, columns),
    rows: shown.map((r) => fit(r, columns)),
    totalRows: data.length,
    totalColumns: columns,
    truncated: data.length > shown.length,
  };
}

// Delimited text (comma or tab), quotes doubled inside quoted fields; a
// quoted field may hold delimiters and line breaks. Rows past the shown ones
// are only counted, not built, so a large file costs one quick scan.
export function readDelimitedText(text: string, delimiter: string, maxRows = 50): TableData {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  let counting = false;
  let counted = 0;
  let rowHasFields = false;
  // Whether the field so far holds any character (also while only counting).
  let fieldHasText = false;
  const QUOTE = 34;
  const CR = 13;
  const LF = 10;
  const delim = delimiter.charCodeAt(0);
  const endField = () => {
    if (!counting) row.push(field);
    field = "";
    fieldHasText = false;
    rowHasFields = true;
  };
  const endRow = () => {
    endField();
    if (counting) counted++;
    else {
      rows.push(row);
      row = [];
      // The header and the shown rows are built; the rest only counted.
      if (rows.length > maxRows) counting = true;
    }
    rowHasFields = false;
  };
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (quoted) {
      const close = text.indexOf('"', i);
      if (close < 0) {
        if (!counting) field += text.slice(i);
        fieldHasText ||= i < n;
        i = n;
        break;
      }
      if (!counting) field += text.slice(i, close);
      fieldHasText ||= close > i;
      if (text.charCodeAt(close + 1) === QUOTE) {
        if (!counting) field += '"';
        fieldHasText = true;
        i = close + 2;
      } else {
        quoted = false;
        i = close + 1;
      }
      continue;
    }
    if (c === QUOTE) {
      quoted = true;
      i++;
    } else if (c === delim) {
      endField();
      i++;
    } else if (c === CR) {
      endRow();
      i += text.charCodeAt(i + 1) === LF ? 2 : 1;
    } else if (c === LF) {
      endRow();
      i++;
    } else {
      // A run of plain characters at once.
      let j = i + 1;
      while (j < n) {
        const d = text.charCodeAt(j);
        if (d === QUOTE || d === delim || d === CR || d === LF) break;
        j++;
      }
      if (!counting) field += text.slice(i, j);
      fieldHasText = true;
      i = j;
    }
  }
  if (fieldHasText || rowHasFields) endRow();
  const table = tableOfRows(rows, maxRows);
  if (counted === 0) return table;
  return { ...table, totalRows: table.totalRows + counted, truncated: true };
}
