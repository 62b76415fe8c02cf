// What the conversation says after a task card was answered, and how the
// assistant's messages about launched and finished helpers are recognised.

export type HandoffOutcome = "launched" | "rejected" | "blocked" | "no-helper" | "skip" | "delivered";

export function handoffOutcome(decision: string, status: string | undefined, hasResult: boolean): HandoffOutcome {
  if (decision === "skip") return "skip";
  if (status === "running" && hasResult) return "launched";
  if (status === "skipped") return "no-helper";
  if (status === "rejected") return "rejected";
  if (status === "blocked") return "blocked";
  return "delivered";
}

export interface LaunchResult {
  agentId?: string;
  threadId?: string;
  title?: string;
  todoTaskPath?: string;
  todoProjectName?: string;
  reason?: string;
}

function firstText(result: Record<string, unknown>, ...keys: string[]): string | undefined {
  for (const key of keys) {
    const value = result[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return undefined;
}

export function readLaunchResult(result: unknown): LaunchResult {
  const fields = typeof result === "object" && result !== null ? (result as Record<string, unknown>) : {};
  return {
    agentId: firstText(fields, "agent_id", "agentId"),
    threadId: firstText(fields, "thread_id", "threadId"),
    title: firstText(fields, "task_title"),
    todoTaskPath: firstText(fields, "todo_task_path", "todoTaskPath"),
    todoProjectName: firstText(fields, "todo_project_name", "todoProjectName"),
    reason: firstText(fields, "reason"),
  };
}

function encodeId(id: string): string {
  return encodeURIComponent(id).replaceAll("(", "%28").replaceAll(")", "%29");
}

export function helperThreadLink(agentId: string | undefined, threadId: string | undefined): string | undefined {
  if (!threadId) return undefined;
  if (agentId) return `tavolen-agent:${encodeId(agentId)}?thread=${encodeId(threadId)}`;
  return `tavolen-thread:${encodeId(threadId)}`;
}

export function fileLink(path: string): string {
  return `file://${path.split("/").map(encodeURIComponent).join("/")}`;
}

function helperName(launch: LaunchResult): string {
  if (launch.title) {
    return launch.title.replace(/[()]/g, " ").replace(/\s+/g, " ").trim().slice(0, 60).trimEnd();
  }
  const last = launch.agentId?.split("-").at(-1);
  return last ? `helper ${last}` : "helper";
}

const NO_HELPER =
  "No helper launched. I’ll handle this in the main chat instead, or you can tell me what to change and I’ll propose a revised task card.";

export function handoffNoticeText(outcome: HandoffOutcome, result: unknown, answerReason?: string): string {
  const launch = readLaunchResult(result);
  switch (outcome) {
    case "launched": {
      const name = helperName(launch);
      const project = launch.todoProjectName;
      let text = `Task launched${name ? ` (${name})` : ""}`;
      if (launch.todoTaskPath) text += ` and added to ${project ?? "this project's"} Todo`;
      text += ". While Tavolen works, we can keep shaping the next step here.";
      if (launch.todoTaskPath) text += `\n\n[Open ${project ?? "project"} Todo task](${fileLink(launch.todoTaskPath)})`;
      const thread = helperThreadLink(launch.agentId, launch.threadId);
      if (thread) text += `\n\n[Open helper thread](${thread})`;
      return text;
    }
    case "rejected":
      return `I couldn't launch that helper: ${launch.reason ?? answerReason ?? "the task was rejected"}. I can handle the next step here instead.`;
    case "blocked": {
      const reason = (launch.reason ?? answerReason ?? "the launch was blocked").trimEnd().replace(/\.$/, "").trimEnd();
      return `I couldn't launch that helper: ${reason}.`;
    }
    case "skip":
    case "no-helper":
      return NO_HELPER;
    case "delivered":
      return "Sent. I’ll pick up the next step here — we can keep shaping it from your original prompt.";
  }
}

export type HelperMessage =
  | { kind: "launch"; href: string; helper?: string; taskHref?: string; project?: string }
  | { kind: "finished"; href: string; helper?: string; status: "done" | "failed" | "canceled"; duration?: string };

const THREAD_LINK = /\[Open helper thread\]\(((?:tavolen-agent|tavolen-thread):[^)\s]*)\)/;
const TASK_LINK = /\[Open (.+?) Todo task\]\((file:[^)\s]*)\)/;
const LAUNCH_HEAD = /^Task launched(?: \(([^)]*)\))?/;
const FINISHED_HEAD = /^Helper finished(?: \(([^)]*)\))?\s*—\s*(done|failed|canceled)\b(?: in ([^.]+))?\./;

export function parseHelperMessage(message: string): HelperMessage | null {
  const text = message.trimStart();
  const thread = THREAD_LINK.exec(text);
  if (!thread) return null;
  const launch = LAUNCH_HEAD.exec(text);
  if (launch) {
    const task = TASK_LINK.exec(text);
    return {
      kind: "launch",
      href: thread[1],
      ...(launch[1] ? { helper: launch[1] } : {}),
      ...(task ? { project: task[1], taskHref: task[2] } : {}),
    };
  }
  const finished = FINISHED_HEAD.exec(text);
  if (finished) {
    return {
      kind: "finished",
      href: thread[1],
      status: finished[2] as "done" | "failed" | "canceled",
      ...(finished[1] ? { helper: finished[1] } : {}),
      ...(finished[3] ? { duration: finished[3].trim() } : {}),
    };
  }
  return null;
}
