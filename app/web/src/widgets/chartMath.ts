// The numbers behind the chart, progress and counter renderers.

export const CHART_WIDTH = 200;
export const CHART_HEIGHT = 80;

const asNumber = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

// The polyline points of a line chart in its 200 × 80 box.
export function linePoints(values: unknown[]): Array<[number, number]> {
  if (values.length === 0) return [];
  const numbers = values.map(asNumber);
  const high = Math.max(...numbers, 1);
  const low = Math.min(...numbers, 0);
  const range = high - low || 1;
  const step = Math.max(numbers.length - 1, 1);
  return numbers.map((v, i) => [(i / step) * CHART_WIDTH, CHART_HEIGHT - ((v - low) / range) * CHART_HEIGHT]);
}

// Each bar's height as a share (0..1 for non-negative values) of the chart.
export function barShares(values: unknown[]): number[] {
  const numbers = values.map(asNumber);
  const high = Math.max(...numbers, 1);
  return numbers.map((v) => v / high);
}

export function barTooltip(categories: unknown[], index: number, value: unknown): string {
  const category = categories[index];
  return (typeof category === "string" ? category : "") + ": " + String(asNumber(value));
}

function sliceValue(slice: unknown): number {
  if (typeof slice === "number") return asNumber(slice);
  if (slice !== null && typeof slice === "object" && !Array.isArray(slice)) {
    return asNumber((slice as Record<string, unknown>).value);
  }
  return 0;
}

export const sliceColour = (index: number): string => `hsl(${(index * 67) % 360}, 65%, 55%)`;

// Start and end angles (degrees) of each pie slice, with its colour.
export function pieSlices(slices: unknown[]): Array<{ from: number; to: number; colour: string }> {
  const values = slices.map(sliceValue);
  const total = values.reduce((a, b) => a + b, 0) || 1;
  let angle = 0;
  return values.map((v, i) => {
    const from = angle;
    angle += (v / total) * 360;
    return { from, to: angle, colour: sliceColour(i) };
  });
}

export function pieGradient(slices: unknown[]): string {
  const parts = pieSlices(slices).map((s) => `${s.colour} ${s.from}deg ${s.to}deg`);
  return parts.length ? `conic-gradient(${parts.join(", ")})` : "none";
}

// Whole percent of value over max (a max of 0 or none counts as 1), 0-100.
export function progressPercent(value: unknown, max: unknown): number {
  const m = asNumber(max) || 1;
  const percent = Math.round((asNumber(value) / m) * 100);
  return Math.min(100, Math.max(0, percent));
}

export function trendMark(trend: unknown): string {
  if (trend === "up") return "▲";
  if (trend === "down") return "▼";
  return "";
}
