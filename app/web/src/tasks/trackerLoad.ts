// Reading a project's task list: every Markdown file of its tasks
// directory, or, when there is none, the rows of an old one-table tracker
// converted once into task files.
import type { SendRequest } from "../bridge/requests";
import { LEGACY_TRACKER, migrate_progress_tracker } from "./legacyTracker";
import { parse_task_file, serialize_task_file, sort_tasks, type TaskFile } from "./taskFile";
import { task_timestamp } from "./taskOperations";

export function tasks_directory(projectPath: string): string {
  return `${projectPath.replace(/\/+$/, "")}/.tavolen/tasks`;
}

export function legacy_tracker_path(projectPath: string): string {
  return `${projectPath.replace(/\/+$/, "")}/.tavolen/${LEGACY_TRACKER}`;
}

// Whether a changed path concerns the project's task list.
export function touches_task_list(projectPath: string, changed: string): boolean {
  return changed === legacy_tracker_path(projectPath) || changed.startsWith(tasks_directory(projectPath) + "/");
}

export interface LoadedTasks {
  tasks: TaskFile[];
  migrated: boolean;
}

async function readTaskFiles(send: SendRequest, projectPath: string): Promise<TaskFile[]> {
  let entries;
  try {
    entries = (await send("fs/tree", { path: tasks_directory(projectPath) })).entries ?? [];
  } catch {
    // A project nobody added a task to has no tasks directory yet.
    return [];
  }
  const directory = tasks_directory(projectPath);
  const files = entries.filter((entry) => entry.kind === "file" && entry.name.endsWith(".md"));
  return Promise.all(
    files.map(async (entry) => {
      const path = `${directory}/${entry.name}`;
      const reply = await send("fs/readFile", { path });
      return parse_task_file(typeof reply?.content === "string" ? reply.content : "", path);
    }),
  );
}

function moveLegacyAside(send: SendRequest, projectPath: string): Promise<void> {
  const legacy = legacy_tracker_path(projectPath);
  return send("fs/move", { from: legacy, to: legacy + ".migrated" }).then(
    () => undefined,
    () => undefined,
  );
}

// Loads the list. `legacyChecked` holds the projects whose old tracker file
// was already moved aside by this tracker, so that is tried once.
export async function load_task_list(
  send: SendRequest,
  projectPath: string,
  legacyChecked: Set<string>,
  now: () => string = () => task_timestamp(),
): Promise<LoadedTasks> {
  const tasks = await readTaskFiles(send, projectPath);
  if (tasks.length > 0) {
    if (!legacyChecked.has(projectPath)) {
      legacyChecked.add(projectPath);
      await moveLegacyAside(send, projectPath);
    }
    return { tasks: sort_tasks(tasks), migrated: false };
  }
  let legacyText: string;
  try {
    const reply = await send("fs/readFile", { path: legacy_tracker_path(projectPath) });
    legacyText = typeof reply?.content === "string" ? reply.content : "";
  } catch {
    return { tasks: [], migrated: false };
  }
  const migrated = migrate_progress_tracker(legacyText, projectPath, now());
  if (migrated.length === 0) return { tasks: [], migrated: false };
  for (const task of migrated) {
    await send("fs/writeFile", { path: task.path, content: serialize_task_file(task) });
  }
  legacyChecked.add(projectPath);
  await moveLegacyAside(send, projectPath);
  return { tasks: sort_tasks(migrated), migrated: true };
}
