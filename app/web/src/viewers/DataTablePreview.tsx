// A read-only table of rows with a caption of what is shown of the whole.
import type { TableData } from "./tableData";

export function tableCaption(table: TableData): string {
  const shownRows = table.rows.length;
  const rows = `showing ${shownRows} of ${table.totalRows} ${table.totalRows === 1 ? "row" : "rows"}`;
  const shownColumns = table.headers.length;
  const columns =
    table.totalColumns > shownColumns
      ? `showing ${shownColumns} of ${table.totalColumns} columns`
      : `${shownColumns} ${shownColumns === 1 ? "column" : "columns"}`;
  return rows + " · " + columns;
}

export function DataTablePreview({ table, fill = false }: { table: TableData; fill?: boolean }) {
  if (table.headers.length === 0) return <div className="vq-table-preview__empty">Empty file</div>;
  return (
    <div className={"vq-table-preview" + (fill ? " vq-table-preview--fill" : "")}>
      <div className="vq-table-preview__scroll">
        <table>
          <thead>
            <tr>
              {table.headers.map((h, i) => (
                <th key={i}>{h}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {table.rows.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c}>{cell}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="vq-table-preview__caption">{tableCaption(table)}</div>
    </div>
  );
}
