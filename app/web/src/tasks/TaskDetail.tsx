// The task page: description and goals the user edits, what the assistant
// recorded, and the task's next step. Writes go one after the other; a
// change an agent makes to the file shows at once.
import { useState, type ReactNode } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { useAgents } from "../stores/agentStore";
import type { AgentRecord } from "../stores/agents";
import { TaskActionsMenu } from "./TaskActionsMenu";
import { TaskStatusCell } from "./TaskStatusCell";
import { taskAssignment } from "./taskAssignment";
import type { TaskFile, TaskGoal } from "./taskFile";
import {
  assignTask,
  changeTaskStatus,
  replaceTaskGoals,
  stopTask,
  taskTimestamp,
  type TaskMode,
} from "./taskOperations";
import { joinGoalTitle, splitGoalTitle, taskDayText, taskMomentText, timelineActionText } from "./taskViewText";
import { useTaskPage } from "./useTaskPage";
import "./tasks.css";

export const WRITE_GOALS_PROMPT = "What goals should I add to this task? I'll update only its goal list.";
export const CHANGE_PLAN_PROMPT = "What should I change in this task's goals? I'll update only those goals.";
const STILL_WORKING_COMPLETE = "Tavolen is still working. Mark this task complete and stop the current work?";
const STILL_WORKING_DELETE =
  "Tavolen is still working. Delete this task, stop the current work, and move it to the Trash?";

const NO_AGENTS: AgentRecord[] = [];

function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

// Links and marks shown as plain text.
function plainMarkdown(text: string): string {
  return text
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/(\*\*|__)(.*?)\1/g, "$2")
    .replace(/`([^`]*)`/g, "$1");
}

function isAssistant(agent: string): boolean {
  return agent.trim().toLowerCase() === "tavolen";
}

function Avatar() {
  return (
    <span className="vq-task-avatar" aria-hidden>
      T
    </span>
  );
}

export function TaskDetail({
  path,
  projectName,
  onBack,
  onWorkWithTavolen,
}: {
  path: string;
  projectName: string;
  onBack: () => void;
  onWorkWithTavolen: (task: TaskFile, prompt: string) => void;
}) {
  const page = useTaskPage(path);
  const agents = useAgents().agents ?? NO_AGENTS;
  const [description, setDescription] = useState<string | null>(null);
  const [tab, setTab] = useState<"goals" | "timeline">("goals");
  const [editing, setEditing] = useState<{ index: number; text: string } | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const [assigning, setAssigning] = useState(false);
  const [stopping, setStopping] = useState(false);

  const task = page.task;
  if (!task) {
    return (
      <div className="vq-task-surface vq-task-page">
        {page.error ? (
          <div className="vq-task-page__error" role="alert">
            {page.error}
          </div>
        ) : (
          <div className="vq-task-page__loading">Loading task...</div>
        )}
      </div>
    );
  }

  const assignment = taskAssignment(task, agents);
  const planMode =
    String(task.frontmatter.tavolen_mode ?? "")
      .trim()
      .toLowerCase() === "plan";
  const checked = task.goals.filter((goal) => goal.checked).length;
  const title = task.title.trim() || "Untitled task";

  const saveGoals = (goals: TaskGoal[]) => page.save(replaceTaskGoals(task, goals, taskTimestamp()));

  const setStatus = (status: string) => page.save(changeTaskStatus(task, status, taskTimestamp()));

  const assign = async (mode: TaskMode) => {
    setAssigning(true);
    try {
      await page.settled();
      page.setTask(await assignTask(sendRequest, task, mode));
    } catch (failure) {
      page.setError("Could not assign this task to Tavolen: " + errorMessage(failure));
      void page.reload();
    } finally {
      setAssigning(false);
    }
  };

  // Stops the agent, or without one gives the task back as not started; the
  // task as it then stands, or null on failure.
  const stopWork = async (): Promise<TaskFile | null> => {
    if (stopping) return null;
    setStopping(true);
    try {
      await page.settled();
      if (assignment.activeAgentId) {
        const stopped = await stopTask(sendRequest, task, assignment.activeAgentId);
        page.setTask(stopped);
        return stopped;
      }
      const stopped = changeTaskStatus(task, "not_started", taskTimestamp());
      await page.save(stopped);
      return stopped;
    } catch (failure) {
      page.setError("Could not stop Tavolen: " + errorMessage(failure));
      return null;
    } finally {
      setStopping(false);
    }
  };

  const complete = async () => {
    let current = task;
    if (assignment.kind === "executing") {
      if (!window.confirm(STILL_WORKING_COMPLETE)) return;
      const stopped = await stopWork();
      if (!stopped) return;
      current = stopped;
    }
    void page.save(changeTaskStatus(current, "done", taskTimestamp()));
  };

  const remove = async () => {
    const question =
      assignment.kind === "executing" ? STILL_WORKING_DELETE : `Delete “${title}”? It will be moved to the Trash.`;
    if (!window.confirm(question)) return;
    try {
      await page.settled();
      if (assignment.statusLocked) await stopTask(sendRequest, task, assignment.activeAgentId ?? undefined);
      await sendRequest("fs/delete", { path });
      onBack();
    } catch (failure) {
      page.setError("Could not delete this task: " + errorMessage(failure));
    }
  };

  const finishTitleEdit = () => {
    if (!editing) return;
    const { index, text } = editing;
    setEditing(null);
    const goals = [...task.goals];
    if (!goals[index]) return;
    if (!text.trim()) {
      goals.splice(index, 1);
      setExpanded(shiftExpanded(expanded, index));
    } else {
      goals[index] = { ...goals[index], text: joinGoalTitle(text, splitGoalTitle(goals[index].text).description) };
    }
    void saveGoals(goals);
  };

  const removeGoal = (index: number) => {
    setExpanded(shiftExpanded(expanded, index));
    void saveGoals(task.goals.filter((_, i) => i !== index));
  };

  const addGoal = () => {
    const goals = [...task.goals, { text: "", checked: false }];
    page.setTask({ ...task, goals });
    setEditing({ index: goals.length - 1, text: "" });
  };

  let notesStatus: string | null = null;
  if (assignment.kind === "planning") notesStatus = "drafting plan";
  else if (planMode) notesStatus = "plan drafted · waiting for your approval";
  else if (assignment.kind === "executing")
    notesStatus = `executing · ${checked} of ${task.goals.length} goals complete`;
  else if (assignment.kind === "needs_review") notesStatus = "work ready for review";

  const assistantEntries = task.timeline.filter((entry) => isAssistant(entry.agent));
  const summary =
    tab === "goals"
      ? `${plural(task.goals.length, "goal")} · ${checked} complete`
      : plural(assistantEntries.length, "update");

  const goalRows: ReactNode = task.goals.map((goal, index) => {
    const parts = splitGoalTitle(goal.text);
    const number = index + 1;
    const open = expanded.has(index);
    return (
      <li key={index} className={"vq-task-goal" + (goal.checked ? " is-checked" : "")}>
        <input
          type="checkbox"
          aria-label={"Mark " + (parts.title.trim() || "goal " + number) + " complete"}
          checked={goal.checked}
          onChange={() => void saveGoals(task.goals.map((g, i) => (i === index ? { ...g, checked: !g.checked } : g)))}
        />
        <div className="vq-task-goal__body">
          {editing?.index === index ? (
            <input
              className="vq-input vq-task-goal__editor"
              autoFocus
              placeholder="Add a concise goal"
              aria-label={"Goal " + number + " title"}
              value={editing.text}
              onChange={(event) => setEditing({ index, text: event.target.value })}
              onBlur={finishTitleEdit}
              onKeyDown={(event) => {
                if (event.key === "Enter") event.currentTarget.blur();
              }}
            />
          ) : (
            <button
              type="button"
              className="vq-task-goal__title"
              aria-label={"Edit goal " + number + " title"}
              onClick={() => setEditing({ index, text: parts.title })}
            >
              {parts.title}
            </button>
          )}
          {parts.description ? (
            <>
              <button
                type="button"
                className="vq-link vq-task-goal__toggle"
                aria-label={(open ? "Collapse" : "Expand") + " goal " + number + " details"}
                aria-expanded={open}
                onClick={() => setExpanded(toggled(expanded, index))}
              >
                {open ? "▾" : "▸"}
              </button>
              {open ? (
                <div className="vq-task-goal__description">
                  {plainMarkdown(parts.description)
                    .split(/\n\s*\n/)
                    .map((paragraph, i) => (
                      <p key={i}>{paragraph}</p>
                    ))}
                </div>
              ) : null}
            </>
          ) : null}
        </div>
        <button
          type="button"
          className="vq-icon-button vq-task-goal__remove"
          aria-label="Remove goal"
          title="Remove goal"
          onClick={() => removeGoal(index)}
        >
          ×
        </button>
      </li>
    );
  });

  const canShape = task.status === "not_started" || planMode;
  const hasGoalText = task.goals.some((goal) => goal.text.trim() !== "");

  return (
    <div className="vq-task-surface vq-task-page" data-path={path}>
      <div className="vq-task-surface__bar">
        <button type="button" className="vq-button" onClick={onBack}>
          {"Back to " + projectName + " Todo"}
        </button>
      </div>
      {page.error ? (
        <div className="vq-task-page__error" role="alert">
          {page.error}
        </div>
      ) : null}
      <div className="vq-task-page__columns">
        <main className="vq-task-page__main">
          <h1 className="vq-task-page__title">{title}</h1>
          <section className="vq-task-page__section">
            <h2>Description</h2>
            <textarea
              className="vq-input vq-task-page__description"
              rows={5}
              aria-label="Description"
              placeholder="Add a description..."
              value={description ?? task.whatYouReview}
              onFocus={() => setDescription(task.whatYouReview)}
              onChange={(event) => setDescription(event.target.value)}
              onBlur={() => {
                const text = (description ?? task.whatYouReview).trim();
                setDescription(null);
                if (text !== task.whatYouReview) void page.save({ ...task, whatYouReview: text });
              }}
            />
          </section>
          <section className="vq-task-notes" id={"notes-" + path}>
            <div className="vq-task-notes__head">
              <h2>Tavolen Notes</h2>
              {notesStatus ? <span className="vq-task-notes__status">{notesStatus}</span> : null}
            </div>
            <div className="vq-task-notes__tabs" role="tablist">
              {(["goals", "timeline"] as const).map((name) => (
                <button
                  key={name}
                  type="button"
                  role="tab"
                  aria-selected={tab === name}
                  className={"vq-task-notes__tab" + (tab === name ? " is-active" : "")}
                  onClick={() => setTab(name)}
                >
                  {name === "goals" ? "Goals" : "Timeline"}
                </button>
              ))}
              <span className="vq-task-notes__summary">{summary}</span>
            </div>
            {tab === "goals" ? (
              <div className="vq-task-notes__body" role="tabpanel">
                {assignment.kind === "planning" ? (
                  <div className="vq-task-notes__live" role="status">
                    <Avatar />
                    Tavolen is drafting the plan
                    <span className="vq-task-dots" aria-hidden>
                      <span />
                      <span />
                      <span />
                    </span>
                  </div>
                ) : null}
                <ul className="vq-task-goals">{goalRows}</ul>
                {canShape ? (
                  <div className="vq-task-notes__actions">
                    <button type="button" className="vq-button" onClick={addGoal}>
                      Add goal
                    </button>
                    <button
                      type="button"
                      className="vq-button"
                      onClick={() =>
                        onWorkWithTavolen(
                          task,
                          assignment.kind === "plan_ready" ? CHANGE_PLAN_PROMPT : WRITE_GOALS_PROMPT,
                        )
                      }
                    >
                      {assignment.kind === "plan_ready" ? "Work on plan with Tavolen" : "Write with Tavolen"}
                    </button>
                    {hasGoalText ? (
                      <button
                        type="button"
                        className="vq-button vq-button--primary"
                        disabled={assigning}
                        onClick={() => void assign("execute")}
                      >
                        {assigning ? "Handing off..." : "Hand off to Tavolen"}
                      </button>
                    ) : null}
                  </div>
                ) : null}
              </div>
            ) : (
              <div className="vq-task-notes__body" role="tabpanel">
                {assistantEntries.length === 0 ? (
                  <p className="vq-task-notes__empty">Tavolen has not recorded any work yet.</p>
                ) : (
                  <ol className="vq-task-timeline">
                    {assistantEntries.map((entry, i) => (
                      <li key={i}>
                        <Avatar />
                        <span className="vq-task-timeline__action">{entry.action}</span>
                        <time className="vq-task-timeline__at">{taskMomentText(entry.at)}</time>
                      </li>
                    ))}
                  </ol>
                )}
              </div>
            )}
          </section>
          <section className="vq-task-activity">
            <h2>Activity</h2>
            <ol>
              <li>
                <strong>You</strong> created this task <time>{taskMomentText(task.createdAt)}</time>
              </li>
              {task.timeline.map((entry, i) => {
                const actor = isAssistant(entry.agent) ? "Tavolen" : entry.agent.trim() || "You";
                return (
                  <li key={i}>
                    <strong>{actor}</strong> {timelineActionText(entry.action)} <time>{taskMomentText(entry.at)}</time>
                  </li>
                );
              })}
            </ol>
          </section>
        </main>
        <aside className="vq-task-page__side">
          <div className="vq-task-side__row">
            <span className="vq-task-side__label">Status</span>
            <TaskStatusCell kind={assignment.kind} />
          </div>
          <div className="vq-task-side__row">
            <span className="vq-task-side__label">Next step</span>
            <TaskActionsMenu
              task={task}
              assignment={assignment}
              busy={assigning || stopping}
              actions={{
                open: () =>
                  document.getElementById("notes-" + path)?.scrollIntoView({ behavior: "smooth", block: "start" }),
                assign: (mode) => void assign(mode),
                stop: () => void stopWork(),
                complete: () => void complete(),
                reopen: () => void setStatus("not_started"),
                remove: () => void remove(),
              }}
            />
          </div>
          <div className="vq-task-side__row">{"Created " + taskDayText(task.createdAt)}</div>
        </aside>
      </div>
    </div>
  );
}

function toggled(set: ReadonlySet<number>, index: number): Set<number> {
  const next = new Set(set);
  if (next.has(index)) next.delete(index);
  else next.add(index);
  return next;
}

// Expanded marks follow their goals when one before them goes.
function shiftExpanded(set: ReadonlySet<number>, removed: number): Set<number> {
  const next = new Set<number>();
  for (const index of set) {
    if (index < removed) next.add(index);
    else if (index > removed) next.add(index - 1);
  }
  return next;
}
