// What the tracker's table shows: which tasks, in which order, and what the
// batch bar offers for a selection.
import type { TaskAssignment } from "./taskAssignment";
import { taskStatusRank, type TaskFile } from "./taskFile";

export type SortColumn = "title" | "status";
export type SortDirection = "asc" | "desc";
export interface TrackerSort {
  column: SortColumn | null;
  direction: SortDirection;
}

const titles = new Intl.Collator(undefined, { sensitivity: "base" });

// All tasks, or those not done while completed ones are hidden; by the
// chosen column, else by order (a missing order counts as 0).
export function visibleTasks(
  tasks: TaskFile[],
  hideCompleted: boolean,
  sort: TrackerSort,
  titleOf: (task: TaskFile) => string,
): TaskFile[] {
  const shown = hideCompleted ? tasks.filter((task) => task.status !== "done") : [...tasks];
  const compare =
    sort.column === "title"
      ? (a: TaskFile, b: TaskFile) => titles.compare(titleOf(a), titleOf(b))
      : sort.column === "status"
        ? (a: TaskFile, b: TaskFile) => taskStatusRank(a.status) - taskStatusRank(b.status)
        : (a: TaskFile, b: TaskFile) => (a.order ?? 0) - (b.order ?? 0);
  shown.sort(compare);
  if (sort.direction === "desc") shown.reverse();
  return shown;
}

// Pressing a header: the same column again reverses, another starts ascending.
export function nextSort(sort: TrackerSort, column: SortColumn): TrackerSort {
  if (sort.column === column) return { column, direction: sort.direction === "asc" ? "desc" : "asc" };
  return { column, direction: "asc" };
}

// Tasks that a batch hand-off takes: not started, plan ready or in review.
export function canBatchHandOff(assignment: TaskAssignment): boolean {
  return assignment.kind === "not_started" || assignment.kind === "plan_ready" || assignment.kind === "needs_review";
}

export function deleteQuestion(count: number): string {
  return `Delete ${count} selected task${count === 1 ? "" : "s"}?`;
}

export const STOP_AND_COMPLETE_QUESTION =
  "Tavolen is still working on selected tasks. Stop that work and mark every selected task complete?";
