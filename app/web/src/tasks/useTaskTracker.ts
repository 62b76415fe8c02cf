// The tracker's list of one project's tasks and what changes it. The list
// follows the task files on disk: every change the core reports under the
// tasks directory reloads it, and overlapping loads keep only the latest.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage, onNotification, sendRequest } from "../bridge/requests";
import { useAgents } from "../stores/agentStore";
import type { AgentRecord } from "../stores/agents";
import { taskAssignment, type TaskAssignment } from "./taskAssignment";
import { parseTaskFile, serializeTaskFile, sortTasks, taskStatusLabel, type TaskFile } from "./taskFile";
import { assignTask, changeTaskStatus, newTask, stopTask, taskTimestamp, type TaskMode } from "./taskOperations";
import { loadTaskList, touchesTaskList } from "./trackerLoad";
import { displayedTaskTitle } from "./taskViewText";

export interface TrackerProject {
  slug: string;
  name: string;
  path: string;
}

const NO_AGENTS: AgentRecord[] = [];

async function previousText(path: string): Promise<string | undefined> {
  try {
    const reply = await sendRequest("fs/readFile", { path });
    return typeof reply?.content === "string" ? reply.content : undefined;
  } catch {
    return undefined;
  }
}

export function useTaskTracker(project: TrackerProject) {
  const agents = useAgents().agents ?? NO_AGENTS;
  const [tasks, setTasks] = useState<TaskFile[]>([]);
  const [loading, setLoading] = useState(true);
  // A failed load and a failed action are kept apart: a reload that a file
  // change starts (often the failed action's own roll-back) clears only the
  // load's error, so the action's stays until the user acts again.
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [migrated, setMigrated] = useState(false);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const generation = useRef(0);
  const loads = useRef<Promise<void>>(Promise.resolve());
  const legacyChecked = useRef(new Set<string>()).current;
  const latest = useRef(tasks);
  latest.current = tasks;

  // Loads run one after the other (a conversion writes files, whose change
  // notices must not start a second conversion); a load that a newer one
  // follows is skipped or its answer dropped.
  const load = useCallback(
    (mount: boolean): Promise<void> => {
      const mine = ++generation.current;
      if (mount) {
        setLoading(true);
        setLoadError(null);
        setActionError(null);
      }
      const run = loads.current.then(async () => {
        if (mine !== generation.current) return;
        try {
          const loaded = await loadTaskList(sendRequest, project.path, legacyChecked);
          // The conversion's own writes queue newer loads; the notice stays.
          if (loaded.migrated) setMigrated(true);
          if (mine !== generation.current) return;
          setTasks(loaded.tasks);
          setLoadError(null);
        } catch (failure) {
          if (mine !== generation.current) return;
          setLoadError(errorMessage(failure));
          if (mount) setTasks([]);
        } finally {
          if (mine === generation.current) setLoading(false);
        }
      });
      loads.current = run;
      return run;
    },
    [project.path, legacyChecked],
  );

  useEffect(() => {
    void load(true);
    const stop = onNotification((n) => {
      if (
        n.method === "fs/changed" &&
        typeof n.params?.path === "string" &&
        touchesTaskList(project.path, n.params.path)
      )
        void load(false);
    });
    // Answers that arrive after unmounting are dropped.
    const current = generation;
    return () => {
      stop();
      current.current++;
    };
  }, [load, project.path]);

  const assignmentOf = useCallback((task: TaskFile): TaskAssignment => taskAssignment(task, agents), [agents]);

  const markBusy = (path: string, on: boolean) =>
    setBusy((current) => {
      const next = new Set(current);
      if (on) next.add(path);
      else next.delete(path);
      return next;
    });

  const replace = (task: TaskFile) =>
    setTasks((current) => sortTasks(current.map((t) => (t.path === task.path ? task : t))));

  // Writes the task with its file's current text as previous text, so the
  // sections an agent added survive, and shows it as written.
  const write = async (task: TaskFile): Promise<TaskFile> => {
    const updated = { ...task, updatedAt: taskTimestamp() };
    const content = serializeTaskFile(updated, await previousText(task.path));
    await sendRequest("fs/writeFile", { path: task.path, content });
    const written = parseTaskFile(content, task.path);
    replace(written);
    return written;
  };

  const setStatus = async (task: TaskFile, status: string): Promise<boolean> => {
    setActionError(null);
    try {
      await write(changeTaskStatus(task, status, taskTimestamp()));
      return true;
    } catch (failure) {
      setActionError(`Could not update ${displayedTaskTitle(task)}: ${errorMessage(failure)}`);
      return false;
    }
  };

  const stop = async (task: TaskFile): Promise<boolean> => {
    setActionError(null);
    markBusy(task.path, true);
    try {
      const active = assignmentOf(task).activeAgentId;
      if (active) replace(await stopTask(sendRequest, task, active));
      else await write(changeTaskStatus(task, "not_started", taskTimestamp()));
      return true;
    } catch (failure) {
      setActionError(`Could not stop Tavolen for ${displayedTaskTitle(task)}: ${errorMessage(failure)}`);
      return false;
    } finally {
      markBusy(task.path, false);
    }
  };

  const assign = async (task: TaskFile, mode: TaskMode): Promise<boolean> => {
    setActionError(null);
    markBusy(task.path, true);
    try {
      replace(await assignTask(sendRequest, task, mode));
      return true;
    } catch (failure) {
      setActionError(`Could not assign ${displayedTaskTitle(task)} to Tavolen: ${errorMessage(failure)}`);
      return false;
    } finally {
      markBusy(task.path, false);
    }
  };

  const complete = async (task: TaskFile): Promise<boolean> => {
    if (assignmentOf(task).statusLocked && !(await stop(task))) return false;
    const current = latest.current.find((t) => t.path === task.path) ?? task;
    return setStatus(current, "done");
  };

  const remove = async (task: TaskFile): Promise<boolean> => {
    setActionError(null);
    if (assignmentOf(task).statusLocked && !(await stop(task))) return false;
    markBusy(task.path, true);
    try {
      await sendRequest("fs/delete", { path: task.path });
      setTasks((current) => current.filter((t) => t.path !== task.path));
      return true;
    } catch (failure) {
      setActionError(`Could not delete ${displayedTaskTitle(task)}: ${errorMessage(failure)}`);
      return false;
    } finally {
      markBusy(task.path, false);
    }
  };

  const add = async (title: string): Promise<boolean> => {
    setActionError(null);
    const current = latest.current;
    const at = taskTimestamp();
    const task = newTask(
      project.path,
      title,
      current,
      current.map((t) => t.path),
      at,
    );
    try {
      const content = serializeTaskFile(task);
      await sendRequest("fs/writeFile", { path: task.path, content });
      const written = parseTaskFile(content, task.path);
      setTasks((list) => sortTasks([...list.filter((t) => t.path !== written.path), written]));
      return true;
    } catch (failure) {
      setActionError("Could not add task: " + errorMessage(failure));
      return false;
    }
  };

  return {
    tasks,
    loading,
    error: actionError ?? loadError,
    migrated,
    busy,
    assignmentOf,
    setStatus,
    stop,
    assign,
    complete,
    remove,
    add,
    reopen: (task: TaskFile) => setStatus(task, "not_started"),
    statusLabel: taskStatusLabel,
  };
}

export type TrackerState = ReturnType<typeof useTaskTracker>;
