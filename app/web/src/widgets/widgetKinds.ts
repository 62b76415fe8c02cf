// The node kinds the interface tells apart in the dashboard layout.

export const WIDGET_KINDS = [
  "counter",
  "list",
  "table",
  "line_chart",
  "bar_chart",
  "pie",
  "image",
  "link_grid",
  "embed",
  "markdown_blob",
  "calendar_tile",
  "progress",
  "clock",
  "code_mode",
] as const;

export type WidgetKind = (typeof WIDGET_KINDS)[number];

export const CONTAINER_KINDS: ReadonlySet<string> = new Set([
  "app",
  "panel",
  "section",
  "row",
  "rail",
  "chat",
  "right_panel",
  "grid",
  "container",
  "group",
  "stack",
  "column",
  "dashboard",
]);

const widgetKindSet: ReadonlySet<string> = new Set(WIDGET_KINDS);

export function isWidgetKind(kind: string): kind is WidgetKind {
  return widgetKindSet.has(kind);
}

// Kinds whose frame has a fixed size until the user resizes it; the others
// take the size of their content.
const SIZED_KINDS: ReadonlySet<string> = new Set(["code_mode", "image", "embed", "line_chart", "bar_chart", "pie"]);

export function hasDefaultSize(kind: string): boolean {
  return SIZED_KINDS.has(kind);
}
