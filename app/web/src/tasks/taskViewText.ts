// Texts the tracker and the task page derive from a task: the shown title,
// the kind label, a goal's title and description, timeline actions and times.
import { cleanCellText } from "./legacyTracker";
import type { TaskAssignmentKind } from "./taskAssignment";
import type { TaskFile } from "./taskFile";

// The title, else the file name read as words, else "Untitled task", without
// Markdown marks.
export function displayedTaskTitle(task: Pick<TaskFile, "title" | "path">): string {
  const fileName = (task.path.split("/").pop() ?? "").replace(/\.md$/i, "").replaceAll("-", " ");
  return cleanCellText(task.title.trim() || fileName.trim() || "Untitled task") || "Untitled task";
}

// "needs_review" reads "Needs review".
export function kindLabel(kind: TaskAssignmentKind): string {
  const text = kind.replaceAll("_", " ");
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export interface GoalParts {
  title: string;
  description: string;
}

// "**Write the intro:** It reads well" gives the title "Write the intro" and
// the description "It reads well"; a text without a bold lead is all title.
export function splitGoalTitle(text: string): GoalParts {
  const match = /^\*\*(.+?)\*\*([\s\S]*)$/.exec(text);
  if (!match) return { title: text, description: "" };
  return {
    title: match[1].trim().replace(/[:.]$/, "").trim(),
    description: match[2].replace(/^[\s:.\-–—]+/, ""),
  };
}

// The goal text after its title was edited; the description stays.
export function joinGoalTitle(title: string, description: string): string {
  const trimmed = title.trim();
  return description.trim() ? `**${trimmed}** ${description}` : trimmed;
}

// How the task page tells a recorded action, by the first rule that matches.
export function timelineActionText(action: string): string {
  const text = action.toLowerCase();
  const has = (word: string) => text.includes(word);
  if (has("design the plan")) return "assigned this task to Tavolen to design a plan";
  if (has("handed this task") || has("hand off")) return "handed this task off to Tavolen";
  if ((has("draft") && has("plan")) || has("goals")) return "drafted a plan for this task";
  if (has("start") && (has("work") || has("planning"))) return "started working on this task";
  if (has("status")) {
    const after = /status\s*(?:to\s+)?([a-z _-]*)/.exec(text)?.[1] ?? "";
    const words = after.replace(/[_-]+/g, " ").replace(/\s+/g, " ").trim();
    return words ? "changed the status to " + words : "changed the task status";
  }
  if (has("complete") || has("finish")) return "completed this task";
  if (has("block")) return "marked this task blocked";
  if (has("review")) return "requested your review";
  if (has("stopped tavolen")) return "stopped Tavolen for this task";
  if (has("paused tavolen")) return "paused Tavolen for this task";
  return "updated this task";
}

// A stored time as a date: the interface's own long form ("March 3, 2026 at
// 9:05 AM") and anything the engine's date reader takes.
export function parseTaskTime(text: string): Date | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  for (const candidate of [trimmed, trimmed.replace(/,? at /, " ")]) {
    const time = Date.parse(candidate);
    if (!Number.isNaN(time)) return new Date(time);
  }
  return null;
}

// The user's locale and time zone unless a caller (a test) names them.
export interface TimeFormat {
  locale?: string;
  timeZone?: string;
}

function formatted(text: string, options: Intl.DateTimeFormatOptions, format: TimeFormat): string {
  const date = parseTaskTime(text);
  return date ? new Intl.DateTimeFormat(format.locale, { ...options, timeZone: format.timeZone }).format(date) : text;
}

// Timeline and activity times: month short, day, hour and minute.
export function taskMomentText(text: string, format: TimeFormat = {}): string {
  return formatted(text, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }, format);
}

// The creation date: month short and day.
export function taskDayText(text: string, format: TimeFormat = {}): string {
  return formatted(text, { month: "short", day: "numeric" }, format);
}
