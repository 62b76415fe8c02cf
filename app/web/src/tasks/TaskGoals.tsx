// The task's goals: a checkbox, a title that turns into a field when
// clicked (emptied, the goal goes), details that fold, and a remove button.
import type { Dispatch } from "react";
import type { GoalListAction, GoalListState } from "./goalListReducer";
import type { TaskFile, TaskGoal } from "./taskFile";
import { joinGoalTitle, splitGoalTitle } from "./taskViewText";

export interface GoalListProps {
  task: TaskFile;
  goals: GoalListState;
  dispatchGoals: Dispatch<GoalListAction>;
  saveGoals: (goals: TaskGoal[]) => Promise<void>;
}

export function TaskGoals(props: GoalListProps) {
  const { task, goals, dispatchGoals, saveGoals } = props;
  const finishTitleEdit = () => {
    if (!goals.editing) return;
    const { index, text } = goals.editing;
    dispatchGoals({ type: "endEdit" });
    const next = [...task.goals];
    if (!next[index]) return;
    if (!text.trim()) {
      next.splice(index, 1);
      dispatchGoals({ type: "removed", index });
    } else {
      next[index] = { ...next[index], text: joinGoalTitle(text, splitGoalTitle(next[index].text).description) };
    }
    void saveGoals(next);
  };
  const removeGoal = (index: number) => {
    dispatchGoals({ type: "removed", index });
    void saveGoals(task.goals.filter((_, i) => i !== index));
  };
  return (
    <ul className="vq-task-goals">
      {task.goals.map((goal, index) => (
        <GoalRow
          key={index}
          goal={goal}
          index={index}
          list={props}
          onFinishEdit={finishTitleEdit}
          onRemove={() => removeGoal(index)}
        />
      ))}
    </ul>
  );
}

function GoalRow({
  goal,
  index,
  list,
  onFinishEdit,
  onRemove,
}: {
  goal: TaskGoal;
  index: number;
  list: GoalListProps;
  onFinishEdit: () => void;
  onRemove: () => void;
}) {
  const { task, goals, dispatchGoals, saveGoals } = list;
  const parts = splitGoalTitle(goal.text);
  const number = index + 1;
  return (
    <li className={"vq-task-goal" + (goal.checked ? " is-checked" : "")}>
      <input
        type="checkbox"
        aria-label={"Mark " + (parts.title.trim() || "goal " + number) + " complete"}
        checked={goal.checked}
        onChange={() => void saveGoals(task.goals.map((g, i) => (i === index ? { ...g, checked: !g.checked } : g)))}
      />
      <div className="vq-task-goal__body">
        {goals.editing?.index === index ? (
          <input
            className="vq-input vq-task-goal__editor"
            autoFocus
            placeholder="Add a concise goal"
            aria-label={"Goal " + number + " title"}
            value={goals.editing.text}
            onChange={(event) => dispatchGoals({ type: "edit", index, text: event.target.value })}
            onBlur={onFinishEdit}
            onKeyDown={(event) => {
              if (event.key === "Enter") event.currentTarget.blur();
            }}
          />
        ) : (
          <button
            type="button"
            className="vq-task-goal__title"
            aria-label={"Edit goal " + number + " title"}
            onClick={() => dispatchGoals({ type: "edit", index, text: parts.title })}
          >
            {parts.title}
          </button>
        )}
        {parts.description ? (
          <GoalDetails
            description={parts.description}
            number={number}
            open={goals.expanded.has(index)}
            onToggle={() => dispatchGoals({ type: "toggle", index })}
          />
        ) : null}
      </div>
      <button
        type="button"
        className="vq-icon-button vq-task-goal__remove"
        aria-label="Remove goal"
        title="Remove goal"
        onClick={onRemove}
      >
        ×
      </button>
    </li>
  );
}

function GoalDetails({
  description,
  number,
  open,
  onToggle,
}: {
  description: string;
  number: number;
  open: boolean;
  onToggle: () => void;
}) {
  return (
    <>
      <button
        type="button"
        className="vq-link vq-task-goal__toggle"
        aria-label={(open ? "Collapse" : "Expand") + " goal " + number + " details"}
        aria-expanded={open}
        onClick={onToggle}
      >
        {open ? "▾" : "▸"}
      </button>
      {open ? (
        <div className="vq-task-goal__description">
          {plainMarkdown(description)
            .split(/\n\s*\n/)
            .map((paragraph, i) => (
              <p key={i}>{paragraph}</p>
            ))}
        </div>
      ) : null}
    </>
  );
}

// Links and marks shown as plain text.
function plainMarkdown(text: string): string {
  return text
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/(\*\*|__)(.*?)\1/g, "$2")
    .replace(/`([^`]*)`/g, "$1");
}
