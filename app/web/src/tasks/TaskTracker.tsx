// A project's Todo: its task files as a table with their state and the next
// step, a row to add a task, and a bar for what is selected.
import { useMemo, useRef, useState } from "react";
import type { TaskActions } from "./TaskActionsMenu";
import type { TaskFile } from "./taskFile";
import { displayedTaskTitle } from "./taskViewText";
import { nextSort, visibleTasks, type SortColumn, type TrackerSort } from "./trackerTable";
import { TaskRow } from "./TaskRow";
import { NewTaskRow, useNewTaskForm } from "./NewTaskRow";
import { TrackerBatchBar } from "./TrackerBatchBar";
import { useTaskTracker, type TrackerProject, type TrackerState } from "./useTaskTracker";
import "./tasks.css";

export const MIGRATED_NOTICE = "Converted legacy tracker rows into structured task files.";

export function singleDeleteQuestion(title: string): string {
  return `Delete “${title}”? It will be moved to the Trash.`;
}

function useSelection() {
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const toggle = (path: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  return { selected, setSelected, toggle, clear: () => setSelected(new Set()) };
}

function actionsFor(tracker: TrackerState, task: TaskFile, onOpenTask: (task: TaskFile) => void): TaskActions {
  return {
    open: () => onOpenTask(task),
    assign: (mode) => void tracker.assign(task, mode),
    stop: () => void tracker.stop(task),
    complete: () => void tracker.complete(task),
    reopen: () => void tracker.reopen(task),
    remove: () => {
      if (window.confirm(singleDeleteQuestion(displayedTaskTitle(task)))) void tracker.remove(task);
    },
  };
}

function SortHeader({
  column,
  text,
  sort,
  onSort,
}: {
  column: SortColumn;
  text: string;
  sort: TrackerSort;
  onSort: () => void;
}) {
  return (
    <div
      role="columnheader"
      className={column === "status" ? "vq-task-table__status" : "vq-task-table__title"}
      aria-sort={sort.column === column ? (sort.direction === "asc" ? "ascending" : "descending") : "none"}
    >
      <button type="button" className="vq-task-table__sort" onClick={onSort}>
        {text}
        {sort.column === column ? <span aria-hidden>{sort.direction === "asc" ? " ↑" : " ↓"}</span> : null}
      </button>
    </div>
  );
}

function TrackerHead({
  name,
  hideCompleted,
  onHideCompleted,
  onAdd,
}: {
  name: string;
  hideCompleted: boolean;
  onHideCompleted: () => void;
  onAdd: () => void;
}) {
  return (
    <header className="vq-tracker__head">
      <div>
        <div className="vq-tracker__eyebrow">Tasks</div>
        <h2 className="vq-tracker__project">{name}</h2>
      </div>
      <div className="vq-tracker__tools">
        <button
          type="button"
          className={"vq-button" + (hideCompleted ? " is-pressed" : "")}
          aria-pressed={hideCompleted}
          onClick={onHideCompleted}
        >
          Hide completed
        </button>
        <button type="button" className="vq-button vq-button--primary" onClick={onAdd}>
          Add task
        </button>
      </div>
    </header>
  );
}

// The header row: the box that selects every shown task and the columns,
// the task and status columns sorting the table.
function TableHead(props: {
  allSelected: boolean;
  onSelectAll: () => void;
  sort: TrackerSort;
  setSort: (change: (sort: TrackerSort) => TrackerSort) => void;
}) {
  const { sort, setSort } = props;
  const header = (column: SortColumn, text: string) => (
    <SortHeader column={column} text={text} sort={sort} onSort={() => setSort((s) => nextSort(s, column))} />
  );
  return (
    <div role="rowgroup">
      <div role="row" className="vq-task-table__head">
        <div role="columnheader" className="vq-task-table__check">
          <input
            type="checkbox"
            aria-label="Select all tasks"
            checked={props.allSelected}
            onChange={props.onSelectAll}
          />
        </div>
        {header("title", "Task")}
        {header("status", "Status")}
        <div role="columnheader" className="vq-task-table__next">
          Next step
        </div>
      </div>
    </div>
  );
}

function ErrorRow({ error }: { error: string }) {
  return (
    <div role="row" className="vq-task-table__wide vq-task-table__error">
      <div role="cell">
        <span role="alert">{error}</span>
      </div>
    </div>
  );
}

function TaskRows(props: {
  tasks: TaskFile[];
  tracker: TrackerState;
  selection: ReturnType<typeof useSelection>;
  onOpenTask: (task: TaskFile) => void;
}) {
  const { tracker, selection, onOpenTask } = props;
  return props.tasks.map((task) => (
    <TaskRow
      key={task.path}
      task={task}
      tracker={tracker}
      selected={selection.selected.has(task.path)}
      onToggle={() => selection.toggle(task.path)}
      onOpen={() => onOpenTask(task)}
      actions={actionsFor(tracker, task, onOpenTask)}
    />
  ));
}

// A row across the table holding one note.
function WideNote({ text }: { text: string }) {
  return (
    <div role="row" className="vq-task-table__wide">
      <div role="cell" className="vq-task-table__note">
        {text}
      </div>
    </div>
  );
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
  const adding = useNewTaskForm(tracker.add);
  const selection = useSelection();
  const { selected, setSelected, clear } = selection;
  const tableRef = useRef<HTMLDivElement>(null);

  const visible = useMemo(
    () => visibleTasks(tracker.tasks, hideCompleted, sort, displayedTaskTitle),
    [tracker.tasks, hideCompleted, sort],
  );
  const allSelected = visible.length > 0 && visible.every((task) => selected.has(task.path));
  const showEmpty = !tracker.loading && !tracker.error && visible.length === 0 && !adding.form.open;

  return (
    <div
      className="vq-tracker"
      data-project={project.path}
      ref={tableRef}
      onBlur={(event) => {
        // The window itself losing the focus leaves the form open.
        if (!document.hasFocus()) return;
        const { open, busy } = adding.form;
        if (open && !busy && !tableRef.current?.contains(event.relatedTarget as Node | null)) adding.close();
      }}
    >
      <TrackerHead
        name={project.name}
        hideCompleted={hideCompleted}
        onHideCompleted={() => setHideCompleted((h) => !h)}
        onAdd={adding.open}
      />
      {tracker.migrated ? (
        <div className="vq-tracker__notice" role="status">
          {MIGRATED_NOTICE}
        </div>
      ) : null}
      {selected.size > 0 ? (
        <TrackerBatchBar
          tracker={tracker}
          selectedTasks={tracker.tasks.filter((task) => selected.has(task.path))}
          count={selected.size}
          clearSelection={clear}
        />
      ) : null}
      <div role="table" className="vq-task-table" aria-label={project.name + " tasks"}>
        <TableHead
          allSelected={allSelected}
          onSelectAll={() => setSelected(allSelected ? new Set() : new Set(visible.map((task) => task.path)))}
          sort={sort}
          setSort={setSort}
        />
        <div role="rowgroup">
          {tracker.error ? <ErrorRow error={tracker.error} /> : null}
          {tracker.loading ? (
            <WideNote text="Loading tasks..." />
          ) : (
            <TaskRows tasks={visible} tracker={tracker} selection={selection} onOpenTask={onOpenTask} />
          )}
          {showEmpty ? (
            <WideNote
              text={hideCompleted && tracker.tasks.length > 0 ? "All remaining tasks are completed." : "No tasks yet."}
            />
          ) : null}
          <NewTaskRow adding={adding} />
        </div>
      </div>
    </div>
  );
}
