// How a widget bound to a data series sees its rows.
import type { Props } from "./widgetProps";

// The series a widget reads: props.data_source when it is an object with a
// text name.
export function dataSourceName(props: Props): string | null {
  const source = props.data_source;
  if (source === null || typeof source !== "object" || Array.isArray(source)) return null;
  const name = (source as Record<string, unknown>).name;
  return typeof name === "string" ? name : null;
}

const payloadOf = (row: unknown): unknown =>
  row !== null && typeof row === "object" ? (row as { payload?: unknown }).payload : undefined;

const isObject = (value: unknown): value is Props =>
  value !== null && typeof value === "object" && !Array.isArray(value);

// The node's props overlaid with the newest row's payload, plus _series: every
// row's payload, oldest first. Rows come newest first.
export function boundProps(props: Props, rows: unknown[]): Props {
  const newest = rows.length ? payloadOf(rows[0]) : undefined;
  return {
    ...props,
    ...(isObject(newest) ? newest : {}),
    _series: rows.map(payloadOf).reverse(),
  };
}
