// A project's Todo: its task files as a table with their state and the next
// step, a row to add a task, and a bar for what is selected.
import { useMemo, useRef, useState, type ReactNode } from "react";
import { TaskActionsMenu, type TaskActions } from "./TaskActionsMenu";
import { TaskStatusCell } from "./TaskStatusCell";
import type { TaskFile } from "./taskFile";
import { displayedTaskTitle } from "./taskViewText";
import {
  canBatchHandOff,
  deleteQuestion,
  nextSort,
  STOP_AND_COMPLETE_QUESTION,
  visibleTasks,
  type SortColumn,
  type TrackerSort,
} from "./trackerTable";
import { useTaskTracker, type TrackerProject } from "./useTaskTracker";
import "./tasks.css";

export const MIGRATED_NOTICE = "Converted legacy tracker rows into structured task files.";

export function singleDeleteQuestion(title: string): string {
  return `Delete “${title}”? It will be moved to the Trash.`;
}

export function TaskTracker({
  project,
  onOpenTask,
}: {
  project: TrackerProject;
  onOpenTask: (task: TaskFile) => void;
}) {
  const tracker = useTaskTracker(project);
  const [hideCompleted, setHideCompleted] = useState(false);
  const [sort, setSort] = useState<TrackerSort>({ column: null, direction: "asc" });
  const [adding, setAdding] = useState<{ open: boolean; text: string; busy: boolean }>({
    open: false,
    text: "",
    busy: false,
  });
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const tableRef = useRef<HTMLDivElement>(null);

  const visible = useMemo(
    () => visibleTasks(tracker.tasks, hideCompleted, sort, displayedTaskTitle),
    [tracker.tasks, hideCompleted, sort],
  );
  const selectedTasks = tracker.tasks.filter((task) => selected.has(task.path));
  const anyBusy = tracker.busy.size > 0;
  const allSelected = visible.length > 0 && visible.every((task) => selected.has(task.path));

  const toggle = (path: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  const actionsFor = (task: TaskFile): TaskActions => ({
    open: () => onOpenTask(task),
    assign: (mode) => void tracker.assign(task, mode),
    stop: () => void tracker.stop(task),
    complete: () => void tracker.complete(task),
    reopen: () => void tracker.reopen(task),
    remove: () => {
      if (window.confirm(singleDeleteQuestion(displayedTaskTitle(task)))) void tracker.remove(task);
    },
  });

  const openAdd = () => setAdding({ open: true, text: "", busy: false });
  const closeAdd = () => setAdding({ open: false, text: "", busy: false });
  const submitAdd = async () => {
    if (!adding.text.trim() || adding.busy) return;
    setAdding((a) => ({ ...a, busy: true }));
    const ok = await tracker.add(adding.text);
    if (ok) closeAdd();
    else setAdding((a) => ({ ...a, busy: false }));
  };

  const eligible = selectedTasks.filter((task) => canBatchHandOff(tracker.assignmentOf(task)));
  const batchHandOff = async () => {
    const results = await Promise.all(eligible.map((task) => tracker.assign(task, "execute")));
    if (results.every(Boolean)) setSelected(new Set());
  };
  const batchComplete = async () => {
    const locked = selectedTasks.some((task) => tracker.assignmentOf(task).statusLocked);
    if (locked && !window.confirm(STOP_AND_COMPLETE_QUESTION)) return;
    for (const task of selectedTasks) await tracker.complete(task);
    setSelected(new Set());
  };
  const batchDelete = async () => {
    if (!window.confirm(deleteQuestion(selectedTasks.length))) return;
    for (const task of selectedTasks) await tracker.remove(task);
    setSelected(new Set());
  };

  const header = (column: SortColumn, text: string) => (
    <div
      role="columnheader"
      className={column === "status" ? "vq-task-table__status" : "vq-task-table__title"}
      aria-sort={sort.column === column ? (sort.direction === "asc" ? "ascending" : "descending") : "none"}
    >
      <button type="button" className="vq-task-table__sort" onClick={() => setSort((s) => nextSort(s, column))}>
        {text}
        {sort.column === column ? <span aria-hidden>{sort.direction === "asc" ? " ↑" : " ↓"}</span> : null}
      </button>
    </div>
  );

  const nextStep = (task: TaskFile): ReactNode => {
    if (tracker.busy.has(task.path)) return <span className="vq-task-next__working">Working...</span>;
    const actions = actionsFor(task);
    const button = (text: string, onClick: () => void) => (
      <button type="button" className="vq-button vq-task-next__button" onClick={onClick}>
        {text}
      </button>
    );
    switch (tracker.assignmentOf(task).kind) {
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
  };

  let body: ReactNode;
  if (tracker.loading) {
    body = (
      <div role="row" className="vq-task-table__wide">
        <div role="cell" className="vq-task-table__note">
          Loading tasks...
        </div>
      </div>
    );
  } else {
    body = visible.map((task) => {
      const title = displayedTaskTitle(task);
      const assignment = tracker.assignmentOf(task);
      return (
        <div
          role="row"
          key={task.path}
          className={"vq-task-row" + (selected.has(task.path) ? " is-selected" : "")}
          data-path={task.path}
          onClick={(event) => {
            if ((event.target as HTMLElement).closest("button, input, a, [role=menu]")) return;
            onOpenTask(task);
          }}
        >
          <div role="cell" className="vq-task-table__check">
            <input
              type="checkbox"
              aria-label={"Select " + title}
              checked={selected.has(task.path)}
              onChange={() => toggle(task.path)}
            />
          </div>
          <div role="cell" className="vq-task-table__title">
            <button type="button" className="vq-task-row__title" onClick={() => onOpenTask(task)}>
              {title}
            </button>
          </div>
          <div role="cell" className="vq-task-table__status">
            <TaskStatusCell kind={assignment.kind} />
          </div>
          <div role="cell" className="vq-task-table__next">
            <div className="vq-task-next">
              {nextStep(task)}
              <TaskActionsMenu
                task={task}
                assignment={assignment}
                busy={tracker.busy.has(task.path)}
                actions={actionsFor(task)}
              />
            </div>
          </div>
        </div>
      );
    });
  }

  const showEmpty = !tracker.loading && !tracker.error && visible.length === 0 && !adding.open;

  return (
    <div
      className="vq-tracker"
      data-project={project.path}
      ref={tableRef}
      onBlur={(event) => {
        // The window itself losing the focus leaves the form open.
        if (!document.hasFocus()) return;
        if (adding.open && !adding.busy && !tableRef.current?.contains(event.relatedTarget as Node | null)) closeAdd();
      }}
    >
      <header className="vq-tracker__head">
        <div>
          <div className="vq-tracker__eyebrow">Tasks</div>
          <h2 className="vq-tracker__project">{project.name}</h2>
        </div>
        <div className="vq-tracker__tools">
          <button
            type="button"
            className={"vq-button" + (hideCompleted ? " is-pressed" : "")}
            aria-pressed={hideCompleted}
            onClick={() => setHideCompleted((h) => !h)}
          >
            Hide completed
          </button>
          <button type="button" className="vq-button vq-button--primary" onClick={openAdd}>
            Add task
          </button>
        </div>
      </header>
      {tracker.migrated ? (
        <div className="vq-tracker__notice" role="status">
          {MIGRATED_NOTICE}
        </div>
      ) : null}
      {selected.size > 0 ? (
        <div className="vq-tracker__batch" role="toolbar" aria-label="Selected tasks">
          <span className="vq-tracker__count">{selected.size + " selected"}</span>
          <button
            type="button"
            className="vq-button"
            disabled={anyBusy || eligible.length === 0}
            onClick={() => void batchHandOff()}
          >
            {`Hand off ${eligible.length} of ${selectedTasks.length}`}
          </button>
          <button type="button" className="vq-button" disabled={anyBusy} onClick={() => void batchComplete()}>
            Mark complete
          </button>
          <button
            type="button"
            className="vq-button vq-button--danger"
            disabled={anyBusy}
            onClick={() => void batchDelete()}
          >
            Delete
          </button>
          <button type="button" className="vq-button" onClick={() => setSelected(new Set())}>
            Cancel
          </button>
        </div>
      ) : null}
      <div role="table" className="vq-task-table" aria-label={project.name + " tasks"}>
        <div role="rowgroup">
          <div role="row" className="vq-task-table__head">
            <div role="columnheader" className="vq-task-table__check">
              <input
                type="checkbox"
                aria-label="Select all tasks"
                checked={allSelected}
                onChange={() => setSelected(allSelected ? new Set() : new Set(visible.map((task) => task.path)))}
              />
            </div>
            {header("title", "Task")}
            {header("status", "Status")}
            <div role="columnheader" className="vq-task-table__next">
              Next step
            </div>
          </div>
        </div>
        <div role="rowgroup">
          {tracker.error ? (
            <div role="row" className="vq-task-table__wide vq-task-table__error">
              <div role="cell">
                <span role="alert">{tracker.error}</span>
              </div>
            </div>
          ) : null}
          {body}
          {showEmpty ? (
            <div role="row" className="vq-task-table__wide">
              <div role="cell" className="vq-task-table__note">
                {hideCompleted && tracker.tasks.length > 0 ? "All remaining tasks are completed." : "No tasks yet."}
              </div>
            </div>
          ) : null}
          <div role="row" className="vq-task-table__wide vq-task-table__new">
            <div role="cell">
              {adding.open ? (
                <form
                  className="vq-task-new"
                  onSubmit={(event) => {
                    event.preventDefault();
                    void submitAdd();
                  }}
                >
                  <input
                    className="vq-input"
                    autoFocus
                    aria-label="Task name"
                    placeholder="Task name"
                    value={adding.text}
                    onChange={(event) => setAdding((a) => ({ ...a, text: event.target.value }))}
                    onKeyDown={(event) => {
                      if (event.key === "Escape") {
                        event.preventDefault();
                        closeAdd();
                      }
                    }}
                  />
                  <button
                    type="submit"
                    className="vq-button vq-button--primary"
                    disabled={!adding.text.trim() || adding.busy}
                  >
                    {adding.busy ? "Adding..." : "Add"}
                  </button>
                </form>
              ) : (
                <button type="button" className="vq-task-new__open" onClick={openAdd}>
                  Add task...
                </button>
              )}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
