// The editable task card shown before the assistant hands work to a
// background helper: which calls get one, how its fields are drafted when
// the model left them out, and what it sends back.

export interface ToolCall {
  name: string;
  input: unknown;
}

export interface TaskCard {
  task: string;
  goals: string[];
  review_artifact: string;
  todo_destination: string;
}

type Input = Record<string, unknown>;

function asObject(value: unknown): Input {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Input) : {};
}

function nonBlank(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

export function needsTaskCard(call: ToolCall): boolean {
  if (call.name !== "spawn_agent" || typeof call.input !== "object" || call.input === null) return false;
  const input = asObject(call.input);
  if (input.review_before_run === false) return false;
  if (input.review_before_run === true) return true;
  const lower = (value: unknown) => (typeof value === "string" ? value.toLowerCase() : "");
  return lower(input.visibility) === "hidden" || lower(input.mode) === "background";
}

// ---- title ------------------------------------------------------------------------

const SMALL_WORDS = new Set(["a", "an", "and", "as", "at", "for", "from", "in", "of", "on", "or", "the", "to", "with"]);
const KEPT_AS_WRITTEN = /^[A-Z0-9.]*$/;

export function titleCase(text: string): string {
  let first = true;
  return text
    .split(" ")
    .map((word) =>
      word
        .split("-")
        .map((part) => {
          const isFirst = first;
          first = false;
          if (KEPT_AS_WRITTEN.test(part)) return part;
          const lower = part.toLowerCase();
          if (!isFirst && SMALL_WORDS.has(lower)) return lower;
          return part.charAt(0).toUpperCase() + part.slice(1);
        })
        .join("-"),
    )
    .join(" ");
}

// A leading list marker and bold marks removed, white space collapsed.
function cleanLine(text: string): string {
  return text
    .replace(/^\s*(?:[-*]\s|\d+[.)]\s)/, "")
    .replaceAll("**", "")
    .replace(/\s+/g, " ")
    .trim();
}

const GENERIC_LABELS = new Set(["research", "helper", "agent", "task"]);
const RESEARCH = /\bresearch\b|\bexamples?\b/i;

function titleFromTaskLine(taskText: string): string {
  const line = taskText.split("\n").find((candidate) => candidate.trim() !== "");
  const cleaned = cleanLine(line ?? "");
  if (cleaned === "") return "Proposed Task";
  if (cleaned.length <= 80) return titleCase(cleaned);
  for (let end = 20; end <= 80; end++) {
    if (/[.!?]/.test(cleaned[end] ?? "") && (end + 1 === cleaned.length || /\s/.test(cleaned[end + 1]))) {
      return titleCase(cleaned.slice(0, end));
    }
  }
  return `${titleCase(cleaned.slice(0, 77).trim())}...`;
}

function cardTitle(input: Input, taskText: string): string {
  const named = [input.task_title, input.title].find(nonBlank);
  if (named !== undefined) return titleCase(cleanLine(named));
  if (nonBlank(input.label)) {
    const label = cleanLine(input.label);
    if (!GENERIC_LABELS.has(label.toLowerCase())) return titleCase(label);
  }
  if (RESEARCH.test(taskText)) return "Research Examples";
  if (/\b(review|summarize|summary)\b/i.test(taskText)) return "Review and Summarize";
  if (/\b(draft|write)\b/i.test(taskText)) return "Draft Writing";
  return titleFromTaskLine(taskText);
}

// ---- goals ----------------------------------------------------------------------------

const COMPANY_RESEARCH_GOALS = [
  "Find 6-8 concrete examples of companies or institutions that shifted from high-production, substantive, or difficult work to cheaper or more sensational output. For each: original identity and specific titles; what they shifted to and specific examples; business reason for the shift; notable backlash, criticism, or internal fallout.",
  "Return a structured brief with source links and a note on which examples are strongest for the essay argument.",
];

const GENERIC_RESEARCH_GOALS = [
  "Find concrete examples that match the user's premise.",
  "Document what each example used to make, what it shifted toward, and why the shift happened.",
  "Return a structured research brief with specific names, dates, and source links.",
];

const DEFAULT_GOAL = "Complete the proposed task and return a concise summary of the outcome.";

const GOAL_OPENINGS = [
  "find",
  "research",
  "document",
  "return",
  "include",
  "verify",
  "summarize",
  "identify",
  "use",
  "original identity",
  "the shift",
  "the driver",
  "pushback",
];

function draftGoals(taskText: string): string[] {
  if (RESEARCH.test(taskText) && /\b(company|companies|institutions?|media)\b/i.test(taskText)) {
    return COMPANY_RESEARCH_GOALS;
  }
  const lines = taskText
    .split("\n")
    .map(cleanLine)
    .filter((line) => line.length >= 12 && GOAL_OPENINGS.some((opening) => line.toLowerCase().startsWith(opening)));
  if (lines.length > 0) return lines.slice(0, 6);
  if (/\bresearch\b|\bexamples?\b|\bcompanies\b|\bsources?\b/i.test(taskText)) return GENERIC_RESEARCH_GOALS;
  return [DEFAULT_GOAL];
}

// "… For each: a; b; c." becomes the lead line and one "- " line per item.
function expandGoal(goal: string): string {
  const collapsed = goal.replace(/\s+/g, " ").trim();
  const match = /^(.*?\bfor each)\s*:(.*)$/i.exec(collapsed);
  if (!match) return collapsed;
  const items = match[2]
    .split(";")
    .map((item) => item.trim().replace(/\.$/, "").trim())
    .filter((item) => item !== "");
  if (items.length < 2) return collapsed;
  return [`${match[1]}:`, ...items.map((item) => `- ${item}`)].join("\n");
}

function reviewArtifact(input: Input, taskText: string): string {
  if (typeof input.review_artifact === "string" && input.review_artifact.trim() !== "") {
    return input.review_artifact.trim();
  }
  if (/\b(research|examples?|sources?)\b/i.test(taskText)) {
    return "Research brief document with examples, specifics, and source links";
  }
  if (/\b(post|publish|social|linkedin|twitter|instagram|tiktok)\b|x\.com/i.test(taskText)) {
    return "Links to the published posts";
  }
  if (/\b(email|message|reply|respond)\b/i.test(taskText)) return "Sent message links or a copy of the final sent text";
  if (/\b(draft|write)\b/i.test(taskText)) return "Draft document";
  return "Concrete artifact produced by the task";
}

export function normalizeTaskCard(rawInput: unknown): TaskCard {
  const input = asObject(rawInput);
  const taskText = typeof input.task === "string" ? input.task : "";
  const given = Array.isArray(input.goals) ? input.goals.filter(nonBlank) : [];
  const goals = given.length > 0 ? given : draftGoals(taskText);
  return {
    task: cardTitle(input, taskText),
    goals: goals.map(expandGoal),
    review_artifact: reviewArtifact(input, taskText),
    todo_destination: typeof input.todo_destination === "string" ? input.todo_destination.trim() : "",
  };
}

const WRITING_WORDS =
  /\b(posting|posted|publish|publishes|published|publishing|send|sends|sent|sending|email|emails|message|messages|dm|reply|replies|respond|responds|comment|comments|tweet|tweets|delete|deletes|deleted|deleting|refund|refunds|charge|charges|invoice|invoices|update|updates|updated|updating|edit|edits|edited|editing)\b|post to/i;

// Whether a goal may change live state (the card's "Writes" pill).
export function goalWrites(text: string): boolean {
  return WRITING_WORDS.test(text) || /^post\b/i.test(text.trim());
}

// What "Hand off" sends: the original input without the card's members,
// then the edited card.
export function readyInput(original: unknown, title: string, goals: string[], artifact: string): Input {
  const rest = { ...asObject(original) };
  for (const key of ["task", "goals", "review_artifact", "decision", "todo_destination"]) delete rest[key];
  const keptGoals = goals.map((goal) => goal.trim()).filter((goal) => goal !== "");
  return {
    ...rest,
    decision: "ready",
    task: title.trim(),
    ...(keptGoals.length > 0 ? { goals: keptGoals } : {}),
    ...(artifact.trim() !== "" ? { review_artifact: artifact.trim() } : {}),
    review_before_run: true,
  };
}

export const SKIP_INPUT = { decision: "skip" } as const;
