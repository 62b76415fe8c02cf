// What the task page's buttons do to the task: hand it to the assistant,
// stop that work, complete, reopen or delete it, and save its goals.
import { errorMessage, sendRequest } from "../bridge/requests";
import type { TaskAssignment } from "./taskAssignment";
import type { TaskFile, TaskGoal } from "./taskFile";
import {
  assignTask,
  changeTaskStatus,
  replaceTaskGoals,
  stopTask,
  taskTimestamp,
  type TaskMode,
} from "./taskOperations";
import type { useTaskPage } from "./useTaskPage";

const STILL_WORKING_COMPLETE = "Tavolen is still working. Mark this task complete and stop the current work?";
const STILL_WORKING_DELETE =
  "Tavolen is still working. Delete this task, stop the current work, and move it to the Trash?";

export interface TaskActionContext {
  page: ReturnType<typeof useTaskPage>;
  task: TaskFile;
  assignment: TaskAssignment;
  path: string;
  title: string;
  stopping: boolean;
  setAssigning: (busy: boolean) => void;
  setStopping: (busy: boolean) => void;
  onBack: () => void;
}

export function taskPageActions(c: TaskActionContext) {
  const { page, task } = c;
  const stopWork = () => stopTaskWork(c);
  return {
    saveGoals: (goals: TaskGoal[]) => page.save(replaceTaskGoals(task, goals, taskTimestamp())),
    setStatus: (status: string) => page.save(changeTaskStatus(task, status, taskTimestamp())),
    assign: (mode: TaskMode) => assign(c, mode),
    stopWork,
    complete: async () => {
      let current = task;
      if (c.assignment.kind === "executing") {
        if (!window.confirm(STILL_WORKING_COMPLETE)) return;
        const stopped = await stopWork();
        if (!stopped) return;
        current = stopped;
      }
      void page.save(changeTaskStatus(current, "done", taskTimestamp()));
    },
    remove: () => removeTask(c),
  };
}

export type TaskPageActions = ReturnType<typeof taskPageActions>;

async function assign({ page, task, setAssigning }: TaskActionContext, mode: TaskMode): Promise<void> {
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
}

// Stops the agent, or without one gives the task back as not started; the
// task as it then stands, or null on failure.
async function stopTaskWork({
  page,
  task,
  assignment,
  stopping,
  setStopping,
}: TaskActionContext): Promise<TaskFile | null> {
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
}

async function removeTask({ page, task, assignment, path, title, onBack }: TaskActionContext): Promise<void> {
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
}
