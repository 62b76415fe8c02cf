// The text of a workbook cell as the sheet shows it: dates in UTC, numbers
// through the part of their number format before the first ";".

const MAX_DEPTH = 4;

function general(value: number): string {
  if (Number.isInteger(value)) return String(value);
  return String(Number(value.toPrecision(12)));
}

export function formatNumber(value: number, format: string): string {
  const part = format.split(";")[0].trim();
  if (part === "" || part.toLowerCase() === "general") return general(value);
  const dot = part.indexOf(".");
  let decimals: number | null;
  if (dot >= 0) {
    let n = 0;
    while (n + dot + 1 < part.length && (part[dot + 1 + n] === "0" || part[dot + 1 + n] === "#")) n++;
    decimals = n;
  } else decimals = /[0#]/.test(part) ? 0 : null;
  const percent = part.includes("%");
  const currency = ["$", "€", "£", "¥"].find((sign) => part.includes(sign)) ?? "";
  const scaled = percent ? value * 100 : value;
  const digits = Math.abs(scaled).toLocaleString("en-US", {
    useGrouping: part.includes(","),
    minimumFractionDigits: decimals === null ? 0 : Math.min(decimals, 20),
    maximumFractionDigits: decimals === null ? 10 : Math.min(decimals, 20),
  });
  const negative = scaled < 0 && /[1-9]/.test(digits);
  return (negative ? "-" : "") + currency + digits + (percent ? "%" : "");
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

function date_text(date: Date): string {
  if (Number.isNaN(date.getTime())) return "";
  const day = `${date.getUTCFullYear()}-${two(date.getUTCMonth() + 1)}-${two(date.getUTCDate())}`;
  const h = date.getUTCHours();
  const m = date.getUTCMinutes();
  return h === 0 && m === 0 ? day : `${day} ${two(h)}:${two(m)}`;
}

export function spreadsheetCellText(value: unknown, numFmt?: string, depth = 0): string {
  if (depth > MAX_DEPTH || value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number") return numFmt !== undefined ? formatNumber(value, numFmt) : general(value);
  if (typeof value === "boolean") return value ? "true" : "false";
  if (value instanceof Date) return date_text(value);
  if (typeof value !== "object") return "";
  const v = value as Record<string, unknown>;
  if (Array.isArray(v.richText)) {
    return v.richText
      .map((run: unknown) =>
        run && typeof (run as { text?: unknown }).text === "string" ? (run as { text: string }).text : "",
      )
      .join("");
  }
  if (typeof v.formula === "string" || typeof v.sharedFormula === "string") {
    if (v.result === undefined || v.result === null) return "=" + String(v.formula ?? v.sharedFormula);
    if (typeof v.result === "number" && numFmt !== undefined) return formatNumber(v.result, numFmt);
    return spreadsheetCellText(v.result, undefined, depth + 1);
  }
  if (typeof v.error === "string") return v.error;
  if (typeof v.hyperlink === "string") {
    const text = spreadsheetCellText(v.text, undefined, depth + 1);
    return text !== "" ? text : v.hyperlink;
  }
  if ("text" in v) return spreadsheetCellText(v.text, undefined, depth + 1);
  return "";
}
