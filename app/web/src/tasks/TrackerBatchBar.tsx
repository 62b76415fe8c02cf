// The Todo's bar for the selected tasks: hand them off, complete or delete
// them together.
import type { TaskFile } from "./taskFile";
import { canBatchHandOff, deleteQuestion, STOP_AND_COMPLETE_QUESTION } from "./trackerTable";
import type { TrackerState } from "./useTaskTracker";

interface BatchBarProps {
  tracker: TrackerState;
  selectedTasks: TaskFile[];
  count: number;
  clearSelection: () => void;
}

export function TrackerBatchBar({ tracker, selectedTasks, count, clearSelection }: BatchBarProps) {
  const anyBusy = tracker.busy.size > 0;
  const eligible = selectedTasks.filter((task) => canBatchHandOff(tracker.assignmentOf(task)));
  const handOff = async () => {
    const results = await Promise.all(eligible.map((task) => tracker.assign(task, "execute")));
    if (results.every(Boolean)) clearSelection();
  };
  const complete = async () => {
    const locked = selectedTasks.some((task) => tracker.assignmentOf(task).statusLocked);
    if (locked && !window.confirm(STOP_AND_COMPLETE_QUESTION)) return;
    for (const task of selectedTasks) await tracker.complete(task);
    clearSelection();
  };
  const remove = async () => {
    if (!window.confirm(deleteQuestion(selectedTasks.length))) return;
    for (const task of selectedTasks) await tracker.remove(task);
    clearSelection();
  };
  return (
    <div className="vq-tracker__batch" role="toolbar" aria-label="Selected tasks">
      <span className="vq-tracker__count">{count + " selected"}</span>
      <button
        type="button"
        className="vq-button"
        disabled={anyBusy || eligible.length === 0}
        onClick={() => void handOff()}
      >
        {`Hand off ${eligible.length} of ${selectedTasks.length}`}
      </button>
      <button type="button" className="vq-button" disabled={anyBusy} onClick={() => void complete()}>
        Mark complete
      </button>
      <button type="button" className="vq-button vq-button--danger" disabled={anyBusy} onClick={() => void remove()}>
        Delete
      </button>
      <button type="button" className="vq-button" onClick={clearSelection}>
        Cancel
      </button>
    </div>
  );
}
