import { describe, expect, it } from "vitest";
import {
  displayedTaskTitle,
  joinGoalTitle,
  kindLabel,
  splitGoalTitle,
  taskDayText,
  taskMomentText,
  timelineActionText,
} from "./taskViewText";

describe("timelineActionText", () => {
  it.each([
    ["Assigned this task to Tavolen to design the plan", "assigned this task to Tavolen to design a plan"],
    ["Handed this task off to Tavolen", "handed this task off to Tavolen"],
    ["Ready to hand off", "handed this task off to Tavolen"],
    ["Drafted a plan for this task", "drafted a plan for this task"],
    ["Rewrote the goals", "drafted a plan for this task"],
    ["Started working on this task", "started working on this task"],
    ["Started planning", "started working on this task"],
    ["Changed the status to Needs review", "changed the status to needs review"],
    ["status: needs_review", "changed the task status"],
    ["Set status to in__progress--now", "changed the status to in progress now"],
    ["Status", "changed the task status"],
    ["Completed this task", "completed this task"],
    ["Finished", "completed this task"],
    ["Blocked on user input", "marked this task blocked"],
    ["Requested user review", "requested your review"],
    ["Stopped Tavolen for this task", "stopped Tavolen for this task"],
    ["Paused Tavolen for now", "paused Tavolen for this task"],
    ["Migrated legacy progress tracker row", "updated this task"],
    ["", "updated this task"],
  ])("%j reads %j", (action, shown) => {
    expect(timelineActionText(action)).toBe(shown);
  });
});

describe("goal titles", () => {
  it.each([
    ["**Write the intro:** It reads well.", "Write the intro", "It reads well."],
    ["**Count the posts.** — five of them", "Count the posts", "five of them"],
    ["**Bold**: - rest", "Bold", "rest"],
    ["Plain goal text", "Plain goal text", ""],
    ["**unclosed bold", "**unclosed bold", ""],
  ])("%j splits into %j and %j", (text, title, description) => {
    expect(splitGoalTitle(text)).toEqual({ title, description });
  });

  it.each([
    ["New title", "It reads well.", "**New title** It reads well."],
    ["  New title ", "", "New title"],
  ])("the title %j with %j gives %j", (title, description, text) => {
    expect(joinGoalTitle(title, description)).toBe(text);
    expect(splitGoalTitle(text).title).toBe(title.trim());
  });
});

describe("shown names", () => {
  it.each([
    [{ title: "**Fix** the `door`", path: "/p/.tavolen/tasks/x.md" }, "Fix the door"],
    [{ title: "  ", path: "/p/.tavolen/tasks/fix-the-door.md" }, "fix the door"],
    [{ title: "", path: "" }, "Untitled task"],
  ])("%j is shown as %j", (task, shown) => {
    expect(displayedTaskTitle(task)).toBe(shown);
  });

  it.each([
    ["plan_ready", "Plan ready"],
    ["needs_review", "Needs review"],
    ["not_started", "Not started"],
    ["done", "Done"],
  ] as const)("the kind %s reads %s", (kind, label) => {
    expect(kindLabel(kind)).toBe(label);
  });
});

describe("task times", () => {
  const format = { locale: "en-US", timeZone: "UTC" };
  it.each([
    ["2026-03-03T21:05:00Z", "Mar 3, 9:05 PM", "Mar 3"],
    ["not a date", "not a date", "not a date"],
    ["", "", ""],
  ])("%j shows as %j and %j", (stored, moment, day) => {
    expect(taskMomentText(stored, format).replace(/\s/g, " ")).toBe(moment);
    expect(taskDayText(stored, format)).toBe(day);
  });

  it("reads the interface's own long form", () => {
    const local = { locale: "en-US" };
    expect(taskMomentText("March 3, 2026 at 9:05 PM", local).replace(/\s/g, " ")).toBe("Mar 3, 9:05 PM");
    expect(taskDayText("March 3, 2026, 9:05 PM", local)).toBe("Mar 3");
  });
});
