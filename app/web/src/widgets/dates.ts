// The dates and times the calendar tile and the clock show, in the user's
// locale.

// Making a formatter costs far more than using one, and every clock makes
// its lines again each second: formatters are made once per locale and form.
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = (locale ?? "") + JSON.stringify(options);
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, found);
  }
  return found;
}

const DAY_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

// The calendar tile's date: absent or "today" (any case) is today; a text
// that does not parse is today too. A bare day is that day where the user is,
// not midnight in UTC.
export function calendarDate(start: unknown, now: Date): Date {
  if (typeof start !== "string" || start.trim().toLowerCase() === "today" || start.trim() === "") return now;
  const day = DAY_ONLY.exec(start.trim());
  if (day) {
    const date = new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
    return Number.isNaN(date.getTime()) ? now : date;
  }
  const parsed = new Date(start);
  return Number.isNaN(parsed.getTime()) ? now : parsed;
}

export interface CalendarFace {
  weekday: string;
  day: string;
  monthYear: string;
}

export function calendarFace(date: Date, locale?: string): CalendarFace {
  return {
    weekday: formatter(locale, { weekday: "long" }).format(date),
    day: formatter(locale, { day: "numeric" }).format(date),
    monthYear: formatter(locale, { month: "long", year: "numeric" }).format(date),
  };
}

export type ClockFormat = "time" | "date" | "datetime";

export function clockFormat(format: unknown): ClockFormat {
  return format === "time" || format === "date" ? format : "datetime";
}

// The clock's time line (absent for "date") and date line (absent for "time").
export function clockFace(now: Date, format: ClockFormat, locale?: string): { time?: string; date?: string } {
  const face: { time?: string; date?: string } = {};
  if (format !== "date") {
    const options: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit" };
    if (format === "time") options.second = "2-digit";
    face.time = formatter(locale, options).format(now);
  }
  if (format !== "time") {
    face.date = formatter(locale, { weekday: "short", month: "short", day: "numeric" }).format(now);
  }
  return face;
}
