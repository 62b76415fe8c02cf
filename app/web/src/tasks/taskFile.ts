// A project task file: ".tavolen/tasks/<slug>.md", frontmatter and three
// fixed sections (goals, what the user reviews, the timeline). The agents
// read and edit the same files, so reading is lenient and writing keeps
// every key and extra section it did not set.
import { formatValue, unquoteValue, type FrontmatterValue } from "./frontmatterValue";

export interface TaskGoal {
  text: string;
  checked: boolean;
}

export interface ActionDetail {
  label: string;
  ref?: string;
}

export interface TimelineEntry {
  at: string;
  agent: string;
  agentFlavor: string;
  action: string;
  actionDetails: ActionDetail[];
}

export interface TaskFile {
  path: string;
  title: string;
  workstream: string;
  status: string;
  assignee: string;
  createdAt: string;
  updatedAt: string;
  order?: number;
  goals: TaskGoal[];
  whatYouReview: string;
  timeline: TimelineEntry[];
  // Every frontmatter key with its value, in file order.
  frontmatter: Record<string, FrontmatterValue>;
}

export const TASK_STATUSES = ["not_started", "in_progress", "blocked", "needs_review", "done", "wont_do"] as const;

// "needs_review" reads "Needs review"; an empty status "Not started".
export function taskStatusLabel(status: string): string {
  if (!status) return "Not started";
  const text = status.replaceAll("_", " ").toLowerCase();
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// The place of a status when sorting by status; unknown ones come last.
export function taskStatusRank(status: string): number {
  const rank = (TASK_STATUSES as readonly string[]).indexOf(status);
  return rank < 0 ? TASK_STATUSES.length : rank;
}

// ---- reading -----------------------------------------------------------------

interface SplitText {
  frontmatter: string | null;
  body: string;
}

const KEY_LINE = /^[A-Za-z0-9_-]+[ \t]*:/m;

function splitFrontmatter(text: string): SplitText {
  const normalised = text.replace(/^\uFEFF/, "").replaceAll("\r\n", "\n");
  if (!normalised.startsWith("---\n")) return { frontmatter: null, body: normalised };
  const close = normalised.indexOf("\n---", 3);
  if (close < 0) return { frontmatter: null, body: normalised };
  const block = normalised.slice(4, close);
  if (!KEY_LINE.test(block)) return { frontmatter: null, body: normalised };
  return { frontmatter: block, body: normalised.slice(close + 4).replace(/^\n+/, "") };
}

// A line is everything up to its line feed: a CR, NEL or line separator
// inside a value is part of it.
const FRONTMATTER_LINE = /^(\w+):[ \t]*([^\n]*)$/;

// Keys are kept on an object without a prototype, so a key such as
// "constructor" or "__proto__" is a field like any other.
function emptyFrontmatter(): Record<string, FrontmatterValue> {
  return Object.create(null) as Record<string, FrontmatterValue>;
}

function readFrontmatter(block: string): Record<string, FrontmatterValue> {
  const values = emptyFrontmatter();
  for (const line of block.trimEnd().split("\n")) {
    const match = FRONTMATTER_LINE.exec(line);
    if (!match) continue;
    const [, key, raw] = match;
    const text = unquoteValue(raw);
    if (key === "order" && text.trim() !== "" && Number.isFinite(Number(text))) {
      values[key] = Number(text);
    } else {
      values[key] = text;
    }
  }
  return values;
}

interface Section {
  heading: string;
  lines: string[];
}

const SECTION_HEADING = /^##[ \t]+(.*)$/;

function dropBlankEnds(lines: string[]): string[] {
  let start = 0;
  let end = lines.length;
  while (start < end && lines[start].trim() === "") start++;
  while (end > start && lines[end - 1].trim() === "") end--;
  return lines.slice(start, end);
}

// The "## " sections of a body, keyed by their lower-case heading; the first
// of two alike counts. Text above the first heading is not read.
function readSections(body: string): Map<string, Section> {
  const sections = new Map<string, Section>();
  let current: Section | null = null;
  const finish = () => {
    if (!current) return;
    const key = current.heading.trim().toLowerCase();
    if (!sections.has(key)) sections.set(key, { heading: current.heading, lines: dropBlankEnds(current.lines) });
  };
  for (const line of body.split("\n")) {
    const heading = line.startsWith("###") ? null : SECTION_HEADING.exec(line);
    if (heading) {
      finish();
      current = { heading: heading[1].trim(), lines: [] };
    } else if (current) {
      current.lines.push(line);
    }
  }
  finish();
  return sections;
}

const GOAL_LINE = /^\s*-\s+\[([ xX])\]\s+(.*)$/;

function readGoals(lines: string[]): TaskGoal[] {
  const goals: TaskGoal[] = [];
  for (const line of lines) {
    const match = GOAL_LINE.exec(line);
    if (match) goals.push({ text: match[2].trim(), checked: match[1] !== " " });
  }
  return goals;
}

const ENTRY_HEADING = /^###[ \t]+(.*)$/;
const ENTRY_FIELD = /^\s*-\s+([A-Za-z_]+):(.*)$/;
const DETAIL_REF = /^\s+([A-Za-z_]+):(.*)$/;

function readTimeline(lines: string[]): TimelineEntry[] {
  const entries: TimelineEntry[] = [];
  let entry: TimelineEntry | null = null;
  for (const line of lines) {
    const heading = ENTRY_HEADING.exec(line);
    if (heading) {
      entry = { at: heading[1].trim(), agent: "", agentFlavor: "", action: "", actionDetails: [] };
      entries.push(entry);
      continue;
    }
    if (!entry) continue;
    const field = ENTRY_FIELD.exec(line);
    if (field) {
      const value = unquoteValue(field[2]);
      if (field[1] === "agent") entry.agent = value;
      else if (field[1] === "agent_flavor") entry.agentFlavor = value;
      else if (field[1] === "action") entry.action = value;
      else if (field[1] === "label") entry.actionDetails.push({ label: value });
      continue;
    }
    const ref = DETAIL_REF.exec(line);
    if (ref && ref[1] === "ref" && entry.actionDetails.length > 0) {
      entry.actionDetails[entry.actionDetails.length - 1].ref = unquoteValue(ref[2]);
    }
  }
  return entries;
}

function text(value: FrontmatterValue | undefined, fallback: string): string {
  return value === undefined ? fallback : String(value);
}

export function parseTaskFile(fileText: string, path: string): TaskFile {
  const split = splitFrontmatter(fileText);
  const frontmatter = split.frontmatter === null ? emptyFrontmatter() : readFrontmatter(split.frontmatter);
  const sections = readSections(split.body);
  const order = frontmatter.order;
  return {
    path,
    title: text(frontmatter.title, ""),
    workstream: text(frontmatter.workstream, ""),
    status: text(frontmatter.status, "not_started"),
    assignee: text(frontmatter.assignee, "unassigned"),
    createdAt: text(frontmatter.created, ""),
    updatedAt: text(frontmatter.updated, ""),
    order: typeof order === "number" ? order : undefined,
    goals: readGoals(sections.get("goals")?.lines ?? []),
    whatYouReview: (sections.get("what you review")?.lines ?? []).join("\n").trim(),
    timeline: readTimeline(sections.get("timeline")?.lines ?? []),
    frontmatter,
  };
}

// ---- writing -----------------------------------------------------------------

const RECORD_KEYS = ["type", "title", "workstream", "status", "assignee", "created", "updated", "order"] as const;

function recordValues(task: TaskFile): Record<string, FrontmatterValue | undefined> {
  return {
    type: text(task.frontmatter.type, "project_task"),
    title: task.title,
    workstream: task.workstream,
    status: task.status,
    assignee: task.assignee,
    created: task.createdAt,
    updated: task.updatedAt,
    order: task.order,
  };
}

function frontmatterLines(task: TaskFile): string[] {
  const record = recordValues(task);
  const entries: [string, FrontmatterValue | undefined][] = [];
  const written = new Set<string>();
  for (const [key, stored] of Object.entries(task.frontmatter)) {
    entries.push([key, key === "agent_managed" ? true : Object.hasOwn(record, key) ? record[key] : stored]);
    written.add(key);
  }
  for (const key of RECORD_KEYS) {
    if (!written.has(key)) entries.push([key, record[key]]);
  }
  if (!written.has("agent_managed")) entries.push(["agent_managed", true]);
  return entries
    .filter((entry): entry is [string, FrontmatterValue] => entry[1] !== undefined)
    .map(([key, value]) => `${key}: ${formatValue(key, value)}`);
}

function goalsSection(goals: TaskGoal[]): string {
  const lines = goals.map((goal) => `- [${goal.checked ? "x" : " "}] ${goal.text}`);
  return lines.length ? `## Goals\n\n${lines.join("\n")}` : "## Goals";
}

function reviewSection(review: string): string {
  const trimmed = review.trim();
  return trimmed ? `## What you review\n\n${trimmed}` : "## What you review";
}

function entryText(entry: TimelineEntry): string {
  const lines = [
    `### ${entry.at}`,
    "",
    `- agent: ${entry.agent}`,
    `- agent_flavor: ${entry.agentFlavor}`,
    `- action: ${entry.action}`,
  ];
  if (entry.actionDetails.length > 0) {
    lines.push("- action_details:");
    for (const detail of entry.actionDetails) {
      lines.push(`  - label: ${formatValue("label", detail.label)}`);
      if (detail.ref !== undefined) lines.push(`    ref: ${detail.ref}`);
    }
  }
  return lines.join("\n");
}

function timelineSection(timeline: TimelineEntry[]): string {
  return timeline.length ? `## Timeline\n\n${timeline.map(entryText).join("\n\n")}` : "## Timeline";
}

const FIXED_SECTIONS = new Set(["goals", "what you review", "timeline"]);

// The sections of the previous text other than the three fixed ones, in
// their order, so notes the agents keep survive every write.
function extraSections(previousText: string): string[] {
  const body = splitFrontmatter(previousText).body;
  const extras: string[] = [];
  for (const [key, section] of readSections(body)) {
    if (FIXED_SECTIONS.has(key)) continue;
    const lines = section.lines.map((line) => line.trimEnd());
    extras.push(lines.length ? `## ${section.heading}\n\n${lines.join("\n")}` : `## ${section.heading}`);
  }
  return extras;
}

export function serializeTaskFile(task: TaskFile, previousText?: string): string {
  const frontmatter = `---\n${frontmatterLines(task).join("\n")}\n---`;
  const sections = [goalsSection(task.goals), reviewSection(task.whatYouReview), timelineSection(task.timeline)];
  if (previousText !== undefined) sections.push(...extraSections(previousText));
  return `${frontmatter}\n\n${sections.join("\n\n")}\n`;
}

// ---- sorting -------------------------------------------------------------------

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

// By order (tasks without one last), then by creation date when both parse
// and differ, else by the creation text.
export function compareTasks(a: TaskFile, b: TaskFile): number {
  if (a.order !== undefined || b.order !== undefined) {
    if (a.order === undefined) return 1;
    if (b.order === undefined) return -1;
    if (a.order !== b.order) return a.order - b.order;
  }
  const timeA = Date.parse(a.createdAt);
  const timeB = Date.parse(b.createdAt);
  if (!Number.isNaN(timeA) && !Number.isNaN(timeB) && timeA !== timeB) return timeA - timeB;
  return collator.compare(a.createdAt, b.createdAt);
}

export function sortTasks(tasks: TaskFile[]): TaskFile[] {
  return [...tasks].sort(compareTasks);
}
