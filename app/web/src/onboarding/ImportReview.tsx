// What an onboarding import will copy: CSVs previewed as tables, the rest listed.
import { memo, useMemo } from "react";
import { DataTablePreview } from "../viewers/DataTablePreview";
import { readDelimitedText } from "../viewers/tableData";
import type { ReviewEntry } from "./importSummary";
import { ErrorAlert, Spinner } from "./ImportParts";

// The parse is redone only when the text changes.
const CsvPreview = memo(function CsvPreview({ name, text }: { name: string; text: string }) {
  const table = useMemo(() => readDelimitedText(text, ","), [text]);
  return (
    <div className="vq-import-review__csv">
      <div className="vq-import-review__name">{name}</div>
      <DataTablePreview table={table} />
    </div>
  );
});

export function ImportReview({
  entries,
  reading,
  busy,
  error,
}: {
  entries: ReviewEntry[];
  reading: boolean;
  busy: boolean;
  error: string;
}) {
  const others = entries.filter((e) => !e.isCsv);
  return (
    <div className="vq-import-review">
      <p>
        Review what I&apos;ll import. CSVs preview as a spreadsheet so you can confirm you picked the right file before
        anything is copied.
      </p>
      {reading ? <Spinner text="Reading preview…" /> : null}
      {entries
        .filter((e) => e.isCsv && e.csvText !== null)
        .map((e) => (
          <CsvPreview key={e.path} name={e.name} text={e.csvText!} />
        ))}
      {others.length ? (
        <div className="vq-import-review__others">
          <div className="vq-section-label">Other files</div>
          <ul>
            {others.map((e) => (
              <li key={e.path}>{e.name}</li>
            ))}
          </ul>
        </div>
      ) : null}
      {busy ? <Spinner text="Importing…" /> : null}
      <ErrorAlert text={error} />
    </div>
  );
}
