import { useLayoutEffect, useRef, useState, type TextareaHTMLAttributes } from "react";
import { goalWrites, normalizeTaskCard, readyInput, SKIP_INPUT } from "./taskCard";

export type TaskCardDecision = "skip" | "ready";

export interface TaskCardProposalProps {
  input: unknown;
  index: number;
  total: number;
  // Given the decision and the edited input; a truthy result keeps the card
  // disabled until the host removes it.
  onRespond: (decision: TaskCardDecision, editedInput: Record<string, unknown>) => Promise<unknown>;
}

// A text area that grows to its content on every change.
function GrowingText(props: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${area.scrollHeight}px`;
  }, [props.value]);
  return <textarea ref={ref} {...props} />;
}

export function TaskCardProposal({ input, index, total, onRespond }: TaskCardProposalProps) {
  const [card] = useState(() => normalizeTaskCard(input));
  const [title, setTitle] = useState(card.task);
  const [goals, setGoals] = useState(card.goals);
  const [artifact, setArtifact] = useState(card.review_artifact);
  const [disabled, setDisabled] = useState(false);
  const [handingOff, setHandingOff] = useState(false);

  const decide = (decision: TaskCardDecision) => {
    if (disabled) return;
    setDisabled(true);
    setHandingOff(decision === "ready");
    const edited = decision === "skip" ? { ...SKIP_INPUT } : readyInput(input, title, goals, artifact);
    const reopen = () => {
      setDisabled(false);
      setHandingOff(false);
    };
    onRespond(decision, edited).then((kept) => {
      if (!kept) reopen();
    }, reopen);
  };

  return (
    <div className="task-card" role="group" aria-label="Proposed task">
      <div className="task-card__head">
        <span className="task-card__heading">Proposed task</span>
        {total > 1 ? <span className="task-card__pager">{`${index} / ${total}`}</span> : null}
      </div>
      <GrowingText
        className="task-card__title"
        aria-label="Task title"
        placeholder="Task title"
        rows={2}
        value={title}
        disabled={disabled}
        onChange={(e) => setTitle(e.target.value)}
      />
      <div className="task-card__label">Goals</div>
      {goals.map((goal, i) => (
        <div key={i} className="task-card__goal">
          <GrowingText
            aria-label={`Goal ${i + 1}`}
            placeholder="Describe an end state…"
            rows={1}
            value={goal}
            disabled={disabled}
            onChange={(e) => setGoals(goals.map((g, j) => (j === i ? e.target.value : g)))}
          />
          {goalWrites(goal) ? (
            <span className="task-card__writes" title="This goal may write to live state">
              Writes
            </span>
          ) : null}
          <button
            className="vq-button task-card__remove"
            aria-label="Remove goal"
            title="Remove goal"
            disabled={disabled}
            onClick={() => setGoals(goals.filter((_, j) => j !== i))}
          >
            ×
          </button>
        </div>
      ))}
      <button className="vq-button task-card__add" disabled={disabled} onClick={() => setGoals([...goals, ""])}>
        + Add goal
      </button>
      <div className="task-card__label">You'll review at the end</div>
      <GrowingText
        aria-label="Review artifact"
        placeholder="Document, links, draft, or other artifact"
        rows={1}
        value={artifact}
        disabled={disabled}
        onChange={(e) => setArtifact(e.target.value)}
      />
      {card.todo_destination ? (
        <div className="task-card__destination">{`Adds to ${card.todo_destination} Todo`}</div>
      ) : null}
      <div className="task-card__actions">
        <button className="vq-button" disabled={disabled} onClick={() => decide("skip")}>
          Skip
        </button>
        <button className="vq-button vq-button--primary" disabled={disabled} onClick={() => decide("ready")}>
          {handingOff ? "Handing off…" : "Hand off to Tavolen →"}
        </button>
      </div>
      {handingOff ? <div className="task-card__bar" role="progressbar" aria-label="Handing off" /> : null}
    </div>
  );
}
