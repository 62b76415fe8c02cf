// "Tavolen Notes": the goals the assistant works to (with the buttons that
// shape them before it starts) and the timeline of what it recorded.
import { Avatar, isAssistant } from "./assistantAvatar";
import type { TaskAssignment } from "./taskAssignment";
import type { TaskFile } from "./taskFile";
import { TaskGoals, type GoalListProps } from "./TaskGoals";
import type { TaskMode } from "./taskOperations";
import { taskMomentText } from "./taskViewText";

export const WRITE_GOALS_PROMPT = "What goals should I add to this task? I'll update only its goal list.";
export const CHANGE_PLAN_PROMPT = "What should I change in this task's goals? I'll update only those goals.";

export type NotesTab = "goals" | "timeline";

export interface TaskNotesProps {
  path: string;
  task: TaskFile;
  assignment: TaskAssignment;
  planMode: boolean;
  tab: NotesTab;
  onTab: (tab: NotesTab) => void;
  goalList: GoalListProps;
  assigning: boolean;
  onAddGoal: () => void;
  onAssign: (mode: TaskMode) => void;
  onWorkWithTavolen: (task: TaskFile, prompt: string) => void;
}

export function TaskNotes(props: TaskNotesProps) {
  const { path, task, tab } = props;
  const notesStatus = notesStatusText(props);
  return (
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
            onClick={() => props.onTab(name)}
          >
            {name === "goals" ? "Goals" : "Timeline"}
          </button>
        ))}
        <span className="vq-task-notes__summary">{summaryText(task, tab)}</span>
      </div>
      {tab === "goals" ? <GoalsPanel {...props} /> : <TimelinePanel task={task} />}
    </section>
  );
}

function notesStatusText({ task, assignment, planMode }: TaskNotesProps): string | null {
  if (assignment.kind === "planning") return "drafting plan";
  if (planMode) return "plan drafted · waiting for your approval";
  if (assignment.kind === "executing") {
    const checked = task.goals.filter((goal) => goal.checked).length;
    return `executing · ${checked} of ${task.goals.length} goals complete`;
  }
  if (assignment.kind === "needs_review") return "work ready for review";
  return null;
}

function summaryText(task: TaskFile, tab: NotesTab): string {
  if (tab !== "goals") return plural(task.timeline.filter((entry) => isAssistant(entry.agent)).length, "update");
  const checked = task.goals.filter((goal) => goal.checked).length;
  return `${plural(task.goals.length, "goal")} · ${checked} complete`;
}

function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

function GoalsPanel(props: TaskNotesProps) {
  const { task, assignment } = props;
  const canShape = task.status === "not_started" || props.planMode;
  return (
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
      <TaskGoals {...props.goalList} />
      {canShape ? <ShapeActions {...props} /> : null}
    </div>
  );
}

// Before the work starts: add goals, write them with the assistant, hand off.
function ShapeActions({ task, assignment, assigning, onAddGoal, onAssign, onWorkWithTavolen }: TaskNotesProps) {
  const planReady = assignment.kind === "plan_ready";
  const hasGoalText = task.goals.some((goal) => goal.text.trim() !== "");
  return (
    <div className="vq-task-notes__actions">
      <button type="button" className="vq-button" onClick={onAddGoal}>
        Add goal
      </button>
      <button
        type="button"
        className="vq-button"
        onClick={() => onWorkWithTavolen(task, planReady ? CHANGE_PLAN_PROMPT : WRITE_GOALS_PROMPT)}
      >
        {planReady ? "Work on plan with Tavolen" : "Write with Tavolen"}
      </button>
      {hasGoalText ? (
        <button
          type="button"
          className="vq-button vq-button--primary"
          disabled={assigning}
          onClick={() => onAssign("execute")}
        >
          {assigning ? "Handing off..." : "Hand off to Tavolen"}
        </button>
      ) : null}
    </div>
  );
}

function TimelinePanel({ task }: { task: TaskFile }) {
  const entries = task.timeline.filter((entry) => isAssistant(entry.agent));
  return (
    <div className="vq-task-notes__body" role="tabpanel">
      {entries.length === 0 ? (
        <p className="vq-task-notes__empty">Tavolen has not recorded any work yet.</p>
      ) : (
        <ol className="vq-task-timeline">
          {entries.map((entry, i) => (
            <li key={i}>
              <Avatar />
              <span className="vq-task-timeline__action">{entry.action}</span>
              <time className="vq-task-timeline__at">{taskMomentText(entry.at)}</time>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
