// Reading a project's task list: every Markdown file of its tasks
// directory, or, when there is none, the rows of an old one-table tracker
// converted once into task files.
import type { SendRequest } from "../bridge/requests";
import { LEGACY_TRACKER, migrateProgressTracker } from "./legacyTracker";
import { parseTaskFile, serializeTaskFile, sortTasks, type TaskFile } from "./taskFile";
import { taskTimestamp } from "./taskOperations";

export function tasksDirectory(projectPath: string): string {
  return `${projectPath.replace(/\/+$/, "")}/.tavolen/tasks`;
}

export function legacyTrackerPath(projectPath: string): string {
  return `${projectPath.replace(/\/+$/, "")}/.tavolen/${LEGACY_TRACKER}`;
}

// Whether a changed path concerns the project's task list.
export function touchesTaskList(projectPath: string, changed: string): boolean {
  return changed === legacyTrackerPath(projectPath) || changed.startsWith(tasksDirectory(projectPath) + "/");
}

export interface LoadedTasks {
  tasks: TaskFile[];
  migrated: boolean;
}

async function readTaskFiles(send: SendRequest, projectPath: string): Promise<TaskFile[]> {
  let entries;
  try {
    entries = (await send("fs/tree", { path: tasksDirectory(projectPath) })).entries ?? [];
  } catch {
    // A project nobody added a task to has no tasks directory yet.
    return [];
  }
  const directory = tasksDirectory(projectPath);
  const files = entries.filter((entry) => entry.kind === "file" && entry.name.endsWith(".md"));
  return Promise.all(
    files.map(async (entry) => {
      const path = `${directory}/${entry.name}`;
      const reply = await send("fs/readFile", { path });
      return parseTaskFile(typeof reply?.content === "string" ? reply.content : "", path);
    }),
  );
}

function moveLegacyAside(send: SendRequest, projectPath: string): Promise<void> {
  const legacy = legacyTrackerPath(projectPath);
  return send("fs/move", { from: legacy, to: legacy + ".migrated" }).then(
    () => undefined,
    () => undefined,
  );
}

// Loads the list. `legacyChecked` holds the projects whose old tracker file
// was already moved aside by this tracker, so that is tried once.
export async function loadTaskList(
  send: SendRequest,
  projectPath: string,
  legacyChecked: Set<string>,
  now: () => string = () => taskTimestamp(),
): Promise<LoadedTasks> {
  const tasks = await readTaskFiles(send, projectPath);
  if (tasks.length > 0) {
    if (!legacyChecked.has(projectPath)) {
      legacyChecked.add(projectPath);
      await moveLegacyAside(send, projectPath);
    }
    return { tasks: sortTasks(tasks), migrated: false };
  }
  let legacyText: string;
  try {
    const reply = await send("fs/readFile", { path: legacyTrackerPath(projectPath) });
    legacyText = typeof reply?.content === "string" ? reply.content : "";
  } catch {
    return { tasks: [], migrated: false };
  }
  const migrated = migrateProgressTracker(legacyText, projectPath, now());
  if (migrated.length === 0) return { tasks: [], migrated: false };
  for (const task of migrated) {
    await send("fs/writeFile", { path: task.path, content: serializeTaskFile(task) });
  }
  legacyChecked.add(projectPath);
  await moveLegacyAside(send, projectPath);
  return { tasks: sortTasks(migrated), migrated: true };
}
