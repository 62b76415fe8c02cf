// A task's state as the tracker and the task page show it: a mark and the
// assignment kind's label.
import type { TaskAssignmentKind } from "./taskAssignment";
import { kindLabel } from "./taskViewText";

const MARKS: Partial<Record<TaskAssignmentKind, string>> = { done: "✓", blocked: "!", plan_ready: "●" };

export function TaskStatusCell({ kind }: { kind: TaskAssignmentKind }) {
  const label = kindLabel(kind);
  return (
    <span className={"vq-task-status vq-task-status--" + kind} aria-label={"Status: " + label}>
      <span className="vq-task-status__mark" aria-hidden>
        {MARKS[kind] ?? "○"}
      </span>
      {label}
    </span>
  );
}
