// An open file: a task file opened from its tracker shows as the task page,
// any other file in its viewer or editor.
import { TaskDetail } from "../tasks/TaskDetail";
import { FileSurface } from "./FileSurface";
import { taskNamesOf, type TaskNames, type Tracker } from "./tabKeys";
import type { BadgeSpace } from "./spaceBadge";
import type { PromptContext } from "./useWorkArea";

export interface EditorSurfaceProps {
  spaces: readonly BadgeSpace[];
  trackers: readonly Tracker[];
  onOpenTrackerSurface: (project: Tracker) => void;
  onCloseEditor: (path: string) => void;
  onNavigate: (path: string) => void;
  onQuote: (text: string) => void;
  onOpenUrl: (url: string) => void;
  onEditorConflict?: (viewId: string, path: string | null) => void;
  onTavolenPrompt: (text: string, context: PromptContext) => void;
}

export function EditorSurface({
  path,
  remembered,
  props,
}: {
  path: string;
  remembered: ReadonlyMap<string, TaskNames>;
  props: EditorSurfaceProps;
}) {
  const names = taskNamesOf(path, remembered);
  if (!names) {
    return (
      <FileSurface
        path={path}
        onQuote={props.onQuote}
        onNavigate={props.onNavigate}
        onOpenUrl={props.onOpenUrl}
        onConflict={props.onEditorConflict}
      />
    );
  }
  const spaceName = props.spaces.find((s) => s.path && (path === s.path || path.startsWith(s.path + "/")))?.name;
  return (
    <TaskDetail
      path={path}
      projectName={names.project}
      onBack={() => backToTracker(path, names, props)}
      onWorkWithTavolen={(task, prompt) =>
        props.onTavolenPrompt(prompt, {
          spaceName,
          projectName: names.project,
          pageName: task.title.trim() || "Untitled task",
          path,
          mode: "task_goal_edit",
        })
      }
    />
  );
}

// Back from a task page: the tracker it came from shows again (opened anew
// if its tab was closed) and the task's tab closes.
function backToTracker(path: string, names: TaskNames, props: EditorSurfaceProps): void {
  const openTracker = props.trackers.find((t) => path.startsWith(t.path + "/"));
  const projectDir = path.replace(/\/\.tavolen\/tasks\/[^/]+$/i, "");
  const slug = projectDir.slice(projectDir.lastIndexOf("/") + 1);
  props.onOpenTrackerSurface(openTracker ?? { slug, name: names.project, path: projectDir });
  requestAnimationFrame(() => props.onCloseEditor(path));
}
