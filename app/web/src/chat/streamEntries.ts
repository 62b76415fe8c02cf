export interface StreamEntry {
  seq: number;
  ts: number;
  kind: string;
  threadId: string;
  turnIndex: number | null;
  content?: string;
  threadTitle?: string;
}

export function entryKey(entry: { threadId: string; turnIndex: number | null }): string {
  return entry.threadId + ":" + (entry.turnIndex === null || entry.turnIndex === undefined ? "" : entry.turnIndex);
}

// Merges by seq (a newer copy replaces the older) and keeps seq order.
export function mergeEntries(existing: StreamEntry[], incoming: StreamEntry[]): StreamEntry[] {
  const bySeq = new Map<number, StreamEntry>();
  for (const e of existing) bySeq.set(e.seq, e);
  for (const e of incoming) if (e && typeof e.seq === "number") bySeq.set(e.seq, e);
  return [...bySeq.values()].sort((a, b) => a.seq - b.seq);
}

export const DAY_GAP_MS = 4 * 60 * 60 * 1000;
const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function startOfDay(ts: number): number {
  const day = new Date(ts);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate()).getTime();
}

export function dayLabel(ts: number, now: number): string {
  const day = new Date(ts);
  const today = new Date(now);
  if (sameDay(day, today)) return "Today";
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(day, yesterday)) return "Yesterday";
  const label = `${WEEKDAYS[day.getDay()]}, ${MONTHS[day.getMonth()]} ${day.getDate()}`;
  return day.getFullYear() !== today.getFullYear() ? `${label}, ${day.getFullYear()}` : label;
}

// Indexes of the entries that a day divider precedes.
export function dividerIndexes(entries: { ts: number }[]): number[] {
  const out: number[] = [];
  entries.forEach((e, i) => {
    if (i === 0 || e.ts - entries[i - 1].ts > DAY_GAP_MS) out.push(i);
  });
  return out;
}
