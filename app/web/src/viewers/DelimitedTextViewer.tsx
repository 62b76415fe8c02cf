// A CSV or TSV file as a table of its first 1000 data rows.
import { useEffect, useState } from "react";
import { DataTablePreview } from "./DataTablePreview";
import { readDelimitedText, type TableData } from "./tableData";
import { fileExtension } from "./viewerKind";
import { failureMessage, readText } from "./viewerIo";

export const MAX_TABLE_ROWS = 1000;

export function DelimitedTextViewer({ path }: { path: string }) {
  const [table, setTable] = useState<TableData | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    setTable(null);
    setError(null);
    readText(path).then(
      (text) => {
        if (gone) return;
        const delimiter = fileExtension(path) === "tsv" ? "\t" : ",";
        setTable(readDelimitedText(text, delimiter, MAX_TABLE_ROWS));
      },
      async (failure) => {
        const message = await failureMessage(path, failure);
        if (!gone) setError(message);
      },
    );
    return () => {
      gone = true;
    };
  }, [path]);
  if (error !== null) return <div className="vq-viewer__message">{error}</div>;
  if (table === null) return <div className="vq-viewer__loading">loading…</div>;
  return <DataTablePreview table={table} fill />;
}
