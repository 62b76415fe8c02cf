// A workbook read by the spreadsheet reader: one table per worksheet, with
// tabs of the sheet names when there are several.
import { useEffect, useState } from "react";
import ExcelJS from "exceljs";
import { assetUrl } from "../bridge/framework";
import { errorMessage } from "../bridge/requests";
import { DataTablePreview } from "./DataTablePreview";
import type { TableData } from "./tableData";
import { fetchAsset } from "./viewerIo";
import { sheetTable, type SheetLike } from "./workbookTable";

interface Sheet {
  name: string;
  table: TableData;
}

export default function XlsxViewer({ path }: { path: string }) {
  const [sheets, setSheets] = useState<Sheet[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState(0);
  useEffect(() => {
    let gone = false;
    setSheets(null);
    setError(null);
    setChosen(0);
    (async () => {
      const bytes = await fetchAsset(assetUrl(path));
      const book = new ExcelJS.Workbook();
      await book.xlsx.load(bytes);
      return book.worksheets.map((ws) => ({ name: ws.name, table: sheetTable(ws as unknown as SheetLike) }));
    })().then(
      (read) => !gone && setSheets(read),
      (failure) => !gone && setError("Couldn't open this spreadsheet: " + errorMessage(failure)),
    );
    return () => {
      gone = true;
    };
  }, [path]);
  if (error !== null) return <div className="vq-viewer__message">{error}</div>;
  if (sheets === null) return <div className="vq-viewer__loading">loading…</div>;
  if (sheets.length === 0) return <div className="vq-viewer__message">Empty workbook</div>;
  const sheet = sheets[Math.min(chosen, sheets.length - 1)];
  return (
    <div className="vq-xlsx">
      {sheets.length > 1 ? (
        <div className="vq-xlsx__tabs" role="tablist">
          {sheets.map((s, i) => (
            <button
              key={i}
              role="tab"
              aria-selected={s === sheet}
              className={"vq-xlsx__tab" + (s === sheet ? " is-active" : "")}
              onClick={() => setChosen(i)}
            >
              {s.name}
            </button>
          ))}
        </div>
      ) : null}
      <DataTablePreview table={sheet.table} fill />
    </div>
  );
}
