// The task page: description and goals the user edits, what the assistant
// recorded, and the task's next step. Writes go one after the other; a
// change an agent makes to the file shows at once.
import { useReducer, useState } from "react";
import { useAgents } from "../stores/agentStore";
import type { AgentRecord } from "../stores/agents";
import { isAssistant } from "./assistantAvatar";
import { NO_GOAL_EDIT, goalListReducer } from "./goalListReducer";
import { TaskActionsMenu } from "./TaskActionsMenu";
import { taskAssignment, type TaskAssignment } from "./taskAssignment";
import type { TaskFile } from "./taskFile";
import { TaskNotes, type NotesTab } from "./TaskNotes";
import { taskPageActions, type TaskPageActions } from "./taskPageActions";
import { TaskStatusCell } from "./TaskStatusCell";
import { taskDayText, taskMomentText, timelineActionText } from "./taskViewText";
import { useTaskPage } from "./useTaskPage";
import "./tasks.css";

const NO_AGENTS: AgentRecord[] = [];

export interface TaskDetailProps {
  path: string;
  projectName: string;
  onBack: () => void;
  onWorkWithTavolen: (task: TaskFile, prompt: string) => void;
}

export function TaskDetail(props: TaskDetailProps) {
  const { path } = props;
  const page = useTaskPage(path);
  const agents = useAgents().agents ?? NO_AGENTS;
  const [tab, setTab] = useState<NotesTab>("goals");
  const [goals, dispatchGoals] = useReducer(goalListReducer, NO_GOAL_EDIT);
  const [assigning, setAssigning] = useState(false);
  const [stopping, setStopping] = useState(false);

  const task = page.task;
  if (!task) return <TaskPageWaiting error={page.error} />;
  const assignment = taskAssignment(task, agents);
  const title = task.title.trim() || "Untitled task";
  const planMode =
    String(task.frontmatter.tavolen_mode ?? "")
      .trim()
      .toLowerCase() === "plan";
  const context = { page, task, assignment, path, title, stopping, setAssigning, setStopping, onBack: props.onBack };
  const actions = taskPageActions(context);
  const addGoal = () => {
    const next = [...task.goals, { text: "", checked: false }];
    page.setTask({ ...task, goals: next });
    dispatchGoals({ type: "edit", index: next.length - 1, text: "" });
  };

  return (
    <div className="vq-task-surface vq-task-page" data-path={path}>
      <div className="vq-task-surface__bar">
        <button type="button" className="vq-button" onClick={props.onBack}>
          {"Back to " + props.projectName + " Todo"}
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
          <TaskDescription task={task} onSave={(whatYouReview) => void page.save({ ...task, whatYouReview })} />
          <TaskNotes
            {...{ path, task, assignment, planMode, tab, assigning, onWorkWithTavolen: props.onWorkWithTavolen }}
            onTab={setTab}
            goalList={{ task, goals, dispatchGoals, saveGoals: actions.saveGoals }}
            onAddGoal={addGoal}
            onAssign={(mode) => void actions.assign(mode)}
          />
          <TaskActivity task={task} />
        </main>
        <TaskSide {...{ path, task, assignment, actions }} busy={assigning || stopping} />
      </div>
    </div>
  );
}

function TaskPageWaiting({ error }: { error: string | null }) {
  return (
    <div className="vq-task-surface vq-task-page">
      {error ? (
        <div className="vq-task-page__error" role="alert">
          {error}
        </div>
      ) : (
        <div className="vq-task-page__loading">Loading task...</div>
      )}
    </div>
  );
}

// The description, saved when the field is left with a changed text.
function TaskDescription({ task, onSave }: { task: TaskFile; onSave: (text: string) => void }) {
  const [description, setDescription] = useState<string | null>(null);
  return (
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
          if (text !== task.whatYouReview) onSave(text);
        }}
      />
    </section>
  );
}

function TaskActivity({ task }: { task: TaskFile }) {
  return (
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
  );
}

function TaskSide({
  path,
  task,
  assignment,
  actions,
  busy,
}: {
  path: string;
  task: TaskFile;
  assignment: TaskAssignment;
  actions: TaskPageActions;
  busy: boolean;
}) {
  return (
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
          busy={busy}
          actions={{
            open: () =>
              document.getElementById("notes-" + path)?.scrollIntoView({ behavior: "smooth", block: "start" }),
            assign: (mode) => void actions.assign(mode),
            stop: () => void actions.stopWork(),
            complete: () => void actions.complete(),
            reopen: () => void actions.setStatus("not_started"),
            remove: () => void actions.remove(),
          }}
        />
      </div>
      <div className="vq-task-side__row">{"Created " + taskDayText(task.createdAt)}</div>
    </aside>
  );
}
