// What changes a task: status, hand-off to an agent, stopping it, new paths.
// Every operation reads and writes the file through the core, so an agent
// editing the same file meanwhile is taken into account.
import type { SendRequest } from "../bridge/requests";
import { parseTaskFile, serializeTaskFile, taskStatusLabel, type TaskFile } from "./taskFile";

// The keys an agent's hand-off adds to a task.
const AGENT_KEYS = ["tavolen_mode", "tavolen_phase", "tavolen_agent_id"] as const;

export type TaskMode = "plan" | "execute";

// The user's local time in the locale's long form, as the interface writes
// "created" and "updated".
export function taskTimestamp(now: Date = new Date(), locale?: string): string {
  return new Intl.DateTimeFormat(locale, {
    year: "numeric",
    month: "long",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
  }).format(now);
}

function withoutAgentKeys(frontmatter: TaskFile["frontmatter"]): TaskFile["frontmatter"] {
  const kept = { ...frontmatter };
  for (const key of AGENT_KEYS) delete kept[key];
  return kept;
}

function userEntry(at: string, action: string) {
  return { at, agent: "You", agentFlavor: "user", action, actionDetails: [] };
}

// The status set by the user: the agent keys go, the user becomes the
// assignee, and a real change is recorded in the timeline. The caller sets
// the update time.
export function changeTaskStatus(task: TaskFile, status: string, at: string): TaskFile {
  const changed = task.status !== status;
  return {
    ...task,
    frontmatter: withoutAgentKeys(task.frontmatter),
    status,
    assignee: "user",
    timeline: changed
      ? [...task.timeline, userEntry(at, `Changed the status to ${taskStatusLabel(status)}`)]
      : task.timeline,
  };
}

// New goals for a task; a plan whose goals are all gone goes back to not
// started.
export function replaceTaskGoals(task: TaskFile, goals: TaskFile["goals"], at: string): TaskFile {
  const updated = { ...task, goals };
  const planMode =
    String(task.frontmatter.tavolen_mode ?? "")
      .trim()
      .toLowerCase() === "plan";
  if (planMode && !goals.some((goal) => goal.text.trim() !== "")) {
    return changeTaskStatus(updated, "not_started", at);
  }
  return updated;
}

export function taskSlug(title: string): string {
  return (
    title
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "") || "task"
  );
}

// ".tavolen/tasks/<slug>.md" in the project, or "<slug>-2.md", "-3", … while
// that path is taken.
export function uniqueTaskPath(projectPath: string, title: string, taken: Iterable<string>): string {
  const takenPaths = new Set(taken);
  const directory = `${projectPath.replace(/\/+$/, "")}/.tavolen/tasks`;
  const slug = taskSlug(title);
  let path = `${directory}/${slug}.md`;
  for (let suffix = 2; takenPaths.has(path); suffix++) path = `${directory}/${slug}-${suffix}.md`;
  return path;
}

const COMMON_INSTRUCTIONS = [
  "Read that task and the relevant project files before changing anything.",
  "Keep the task file valid: preserve its frontmatter and the ## Goals, ## What you review, and ## Timeline sections.",
  "Write 3-5 precise goals.",
  "Start every goal with a specific action verb, followed by the exact object and scope of the work.",
  "Pair that action with a verifiable end state: name the artifact, observable state, or evidence the user can inspect.",
  "Include a quantity or boundary whenever one is known (for example, Review the 5 most recent blog posts).",
  "Keep each goal to one focused action and outcome; do not use vague or unbounded goals such as Research competitors, Improve the draft, or Finalize content.",
  "Use exactly this markdown shape for every goal: - [ ] **Action verb + exact object and scope:** Acceptance criterion naming the artifact, observable state, or evidence the user can inspect.",
  "Keep the title under 10 words and the acceptance criterion to one focused sentence. Do not combine multiple actions or outcomes into one goal.",
  "Preserve an existing goal only when it already meets this outcome-and-acceptance-criterion contract; otherwise replace it.",
  "Timeline actions must use only these exact event labels: Drafted a plan for this task; Started working on this task; Completed this task; Blocked on user input; Requested user review.",
  "Put context in Tavolen Notes or action_details, never in the timeline action label.",
];

const PLAN_CLOSING = [
  "Do not execute the work or modify project deliverables.",
  "When the goals are ready, set status to needs_review and assignee to user in the task frontmatter, then stop.",
];

const EXECUTE_CLOSING = [
  "After the plan is written, set tavolen_phase to executing in the task frontmatter, then continue directly into execution without waiting for approval.",
  "Check goals off as they are completed and keep the task file current while you work.",
  "Finish with status done and assignee user. Use blocked or needs_review and assign the task to user when user action is genuinely required.",
];

export function taskAgentInstructions(task: TaskFile, mode: TaskMode): string {
  const quoted = `"${task.title || "Untitled task"}."`;
  const opening = mode === "plan" ? `Design the plan for the task ${quoted}` : `Plan and execute the task ${quoted}`;
  return [
    opening,
    `Work from the shared project task file at ${task.path}.`,
    ...COMMON_INSTRUCTIONS,
    ...(mode === "plan" ? PLAN_CLOSING : EXECUTE_CLOSING),
  ].join("\n");
}

// ---- operations through the core -------------------------------------------------

async function readText(send: SendRequest, path: string): Promise<string | undefined> {
  const reply = await send("fs/readFile", { path });
  return typeof reply?.content === "string" ? reply.content : undefined;
}

async function writeTask(send: SendRequest, task: TaskFile, previousText?: string): Promise<void> {
  await send("fs/writeFile", { path: task.path, content: serializeTaskFile(task, previousText) });
}

// Hands the task to a planner or builder agent. When spawning or the second
// write fails, the agent is canceled and the file put back as it was, so a
// task never stays with the assistant without an agent.
export async function assignTask(
  send: SendRequest,
  task: TaskFile,
  mode: TaskMode,
  now: () => string = () => taskTimestamp(),
): Promise<TaskFile> {
  const originalText = (await readText(send, task.path)) ?? "";
  const at = now();
  const resumesExecution = task.status === "paused" && String(task.frontmatter.tavolen_phase ?? "") === "executing";
  const assigned: TaskFile = {
    ...task,
    status: "in_progress",
    assignee: "tavolen",
    updatedAt: at,
    frontmatter: {
      ...task.frontmatter,
      tavolen_mode: mode,
      tavolen_phase: resumesExecution ? "executing" : "planning",
    },
    timeline: [
      ...task.timeline,
      userEntry(
        at,
        mode === "plan" ? "Assigned this task to Tavolen to design the plan" : "Handed this task off to Tavolen",
      ),
    ],
  };
  await writeTask(send, assigned, originalText);
  let agentId: string | undefined;
  try {
    const spawned = await send("agent/spawn", {
      task: taskAgentInstructions(task, mode),
      label: task.title || "Project task",
      visibility: "visible",
      scope: "active_root_only",
      flavor: mode === "plan" ? "planner" : "builder",
    });
    agentId = spawned.agentId;
    const currentText = await readText(send, task.path);
    const current = currentText === undefined ? assigned : parseTaskFile(currentText, task.path);
    const linked = { ...current, frontmatter: { ...current.frontmatter, tavolen_agent_id: agentId } };
    await writeTask(send, linked, currentText);
    return linked;
  } catch (error) {
    if (agentId !== undefined) await send("agent/cancel", { agentId }).catch(() => undefined);
    await writeTask(send, task, originalText);
    throw error;
  }
}

export const NOT_LINKED_TO_AGENT = "This task is not linked to a running Tavolen agent.";

// Stops the task's agent and gives the task back to the user.
export async function stopTask(
  send: SendRequest,
  task: TaskFile,
  agentId?: string,
  now: () => string = () => taskTimestamp(),
): Promise<TaskFile> {
  const named = String(task.frontmatter.tavolen_agent_id ?? "").trim();
  const agent = named || agentId;
  if (!agent) throw new Error(NOT_LINKED_TO_AGENT);
  await send("agent/cancel", { agentId: agent });
  const currentText = (await readText(send, task.path)) ?? "";
  const current = parseTaskFile(currentText, task.path);
  const at = now();
  const stopped: TaskFile = {
    ...current,
    frontmatter: withoutAgentKeys(current.frontmatter),
    status: "not_started",
    assignee: "user",
    updatedAt: at,
    timeline: [...current.timeline, userEntry(at, "Stopped Tavolen for this task")],
  };
  await writeTask(send, stopped, currentText);
  return stopped;
}

// A new task at the end of the list, written without previous text.
export function newTask(
  projectPath: string,
  title: string,
  existing: TaskFile[],
  taken: Iterable<string>,
  at: string,
): TaskFile {
  const trimmed = title.trim();
  const orders = existing.map((task) => task.order).filter((order): order is number => order !== undefined);
  const order = orders.length ? Math.max(...orders) + 1 : 0;
  const values = {
    title: trimmed,
    workstream: "General",
    status: "not_started",
    assignee: "user",
    createdAt: at,
    updatedAt: at,
    order,
  };
  return {
    path: uniqueTaskPath(projectPath, trimmed, taken),
    ...values,
    goals: [],
    whatYouReview: "",
    timeline: [],
    frontmatter: {
      type: "project_task",
      title: trimmed,
      workstream: "General",
      status: "not_started",
      assignee: "user",
      created: at,
      updated: at,
      order,
    },
  };
}
