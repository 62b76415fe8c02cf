// The menu of what can be done with one task, by its assignment state.
import { useState, type ReactNode } from "react";
import { Menu, MenuItem } from "../ui/Menu";
import type { TaskAssignment } from "./taskAssignment";
import type { TaskMode } from "./taskOperations";
import { displayedTaskTitle } from "./taskViewText";
import type { TaskFile } from "./taskFile";

export interface TaskActions {
  open: () => void;
  assign: (mode: TaskMode) => void;
  stop: () => void;
  complete: () => void;
  reopen: () => void;
  remove: () => void;
}

const BUTTON_TEXT: Record<TaskAssignment["kind"], string> = {
  not_started: "Choose",
  in_progress: "Choose",
  planning: "Manage",
  executing: "Manage",
  plan_ready: "Review",
  needs_review: "Review",
  blocked: "Resolve",
  done: "Reopen",
};

function Item({
  text,
  hint,
  onSelect,
  danger,
}: {
  text: string;
  hint?: string;
  onSelect: () => void;
  danger?: boolean;
}) {
  return (
    <MenuItem onSelect={onSelect} danger={danger}>
      <span className="vq-task-menu__text">{text}</span>
      {hint ? <span className="vq-task-menu__hint">{hint}</span> : null}
    </MenuItem>
  );
}

// The items by assignment state, built only while the menu is open (a
// tracker draws one menu button per task).
function menuItems(
  assignment: TaskAssignment,
  actions: TaskActions,
  choose: (action: () => void) => () => void,
): ReactNode[] {
  const { kind } = assignment;
  const items: ReactNode[] = [];
  if (assignment.canAssign) {
    items.push(
      <Item
        key="plan"
        text="Plan with Tavolen"
        hint="Tavolen drafts the goals; nothing runs until you approve."
        onSelect={choose(() => actions.assign("plan"))}
      />,
      <Item
        key="handoff"
        text="Hand off"
        hint="Tavolen plans and runs it on its own; you review at the end."
        onSelect={choose(() => actions.assign("execute"))}
      />,
    );
  }
  if (kind === "planning" || kind === "executing") {
    items.push(<Item key="stop" text="Stop" onSelect={choose(actions.stop)} />);
  }
  if (kind === "blocked") {
    items.push(
      <Item key="unblock" text="Unblock" hint="Open the task at the blocker." onSelect={choose(actions.open)} />,
      <Item key="stop" text="Stop" onSelect={choose(actions.stop)} />,
    );
  }
  if (kind === "plan_ready" || kind === "needs_review") {
    items.push(
      <Item key="review" text={kind === "plan_ready" ? "Review plan" : "Review"} onSelect={choose(actions.open)} />,
      <Item
        key="handoff"
        text="Hand off"
        hint={kind === "plan_ready" ? "Run the approved plan as-is." : "Send it back to Tavolen to keep working."}
        onSelect={choose(() => actions.assign("execute"))}
      />,
    );
  }
  items.push(
    kind === "done" ? (
      <Item key="reopen" text="Reopen" onSelect={choose(actions.reopen)} />
    ) : (
      <Item key="complete" text="Mark complete" onSelect={choose(actions.complete)} />
    ),
  );
  return items;
}

export function TaskActionsMenu({
  task,
  assignment,
  busy,
  actions,
}: {
  task: TaskFile;
  assignment: TaskAssignment;
  busy: boolean;
  actions: TaskActions;
}) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const title = displayedTaskTitle(task);
  // Choosing an item closes the menu first.
  const choose = (action: () => void) => () => {
    setAnchor(null);
    action();
  };
  return (
    <>
      <button
        type="button"
        className="vq-button vq-task-menu__button"
        aria-label={"Actions for " + title}
        title="Task actions"
        disabled={busy}
        aria-haspopup="menu"
        onClick={(event) => {
          event.stopPropagation();
          setAnchor(anchor ? null : event.currentTarget);
        }}
      >
        {busy ? "Working..." : BUTTON_TEXT[assignment.kind]}
      </button>
      {anchor ? (
        <Menu anchor={anchor} onClose={() => setAnchor(null)} label="Task actions" className="vq-task-menu">
          {menuItems(assignment, actions, choose)}
          <div className="vq-menu__divider" role="separator" />
          <Item text="Delete task" danger onSelect={choose(actions.remove)} />
        </Menu>
      ) : null}
    </>
  );
}
