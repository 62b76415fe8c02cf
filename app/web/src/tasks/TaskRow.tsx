// One task of the Todo table: its selection box, title, state, the button
// for its next step and its menu.
import type { ReactNode } from "react";
import { TaskActionsMenu, type TaskActions } from "./TaskActionsMenu";
import { TaskStatusCell } from "./TaskStatusCell";
import type { TaskFile } from "./taskFile";
import { displayedTaskTitle } from "./taskViewText";
import type { TrackerState } from "./useTaskTracker";

interface TaskRowProps {
  task: TaskFile;
  tracker: TrackerState;
  selected: boolean;
  onToggle: () => void;
  onOpen: () => void;
  actions: TaskActions;
}

function NextStep({ working, kind, actions }: { working: boolean; kind: string; actions: TaskActions }): ReactNode {
  if (working) return <span className="vq-task-next__working">Working...</span>;
  const button = (text: string, onClick: () => void) => (
    <button type="button" className="vq-button vq-task-next__button" onClick={onClick}>
      {text}
    </button>
  );
  switch (kind) {
    case "not_started":
      return (
        <>
          {button("Plan with Tavolen", () => actions.assign("plan"))}
          {button("Hand off", () => actions.assign("execute"))}
        </>
      );
    case "plan_ready":
      return (
        <>
          {button("Review plan", actions.open)}
          {button("Hand off", () => actions.assign("execute"))}
        </>
      );
    case "blocked":
      return button("Unblock", actions.open);
    case "needs_review":
      return button("Review work", actions.open);
    default:
      return <span className="vq-task-next__none">—</span>;
  }
}

export function TaskRow({ task, tracker, selected, onToggle, onOpen, actions }: TaskRowProps) {
  const title = displayedTaskTitle(task);
  const assignment = tracker.assignmentOf(task);
  const working = tracker.busy.has(task.path);
  return (
    <div
      role="row"
      className={"vq-task-row" + (selected ? " is-selected" : "")}
      data-path={task.path}
      onClick={(event) => {
        if ((event.target as HTMLElement).closest("button, input, a, [role=menu]")) return;
        onOpen();
      }}
    >
      <div role="cell" className="vq-task-table__check">
        <input type="checkbox" aria-label={"Select " + title} checked={selected} onChange={onToggle} />
      </div>
      <div role="cell" className="vq-task-table__title">
        <button type="button" className="vq-task-row__title" onClick={onOpen}>
          {title}
        </button>
      </div>
      <div role="cell" className="vq-task-table__status">
        <TaskStatusCell kind={assignment.kind} />
      </div>
      <div role="cell" className="vq-task-table__next">
        <div className="vq-task-next">
          <NextStep working={working} kind={assignment.kind} actions={actions} />
          <TaskActionsMenu task={task} assignment={assignment} busy={working} actions={actions} />
        </div>
      </div>
    </div>
  );
}
