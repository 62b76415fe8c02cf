import { describe, expect, it } from "vitest";
import { calendarDate, calendarFace, clockFace, clockFormat } from "./dates";

const now = new Date(2026, 11, 14, 9, 5, 7);

describe("the calendar tile's date", () => {
  it.each([
    [undefined, now],
    ["today", now],
    ["Today", now],
    [" TODAY ", now],
    ["", now],
    ["not a date", now],
    [42, now],
    ["2025-03-01", new Date(2025, 2, 1)],
    ["2025-03-01T12:00:00Z", new Date("2025-03-01T12:00:00Z")],
  ])("start %o is %s", (start, expected) => {
    expect(calendarDate(start, now).getTime()).toBe(expected.getTime());
  });

  it("shows weekday, day and month with year in the locale", () => {
    expect(calendarFace(new Date(2025, 2, 1), "en-GB")).toEqual({
      weekday: "Saturday",
      day: "1",
      monthYear: "March 2025",
    });
  });
});

describe("the clock", () => {
  it.each([
    ["time", { time: "09:05:07" }],
    ["date", { date: "Mon 14 Dec" }],
    [undefined, { time: "09:05", date: "Mon 14 Dec" }],
    ["other", { time: "09:05", date: "Mon 14 Dec" }],
  ])("format %o shows %o", (format, face) => {
    expect(clockFace(now, clockFormat(format), "en-GB")).toEqual(face);
  });
});
