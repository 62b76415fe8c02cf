export interface HelperLaunchCardProps {
  helper?: string;
  project?: string;
  onOpenThread: () => void;
  onOpenTask?: () => void;
}

// An assistant message announcing a launched helper, drawn as a card.
export function HelperLaunchCard({ helper, project, onOpenThread, onOpenTask }: HelperLaunchCardProps) {
  return (
    <div className="helper-launch" role="group" aria-label="Helper launched">
      <div className="helper-launch__kicker">Helper launched</div>
      <div className="helper-launch__name">{helper || "Background helper"}</div>
      <div className="helper-launch__line">Working in the background — open the thread to follow along.</div>
      <div className="helper-launch__actions">
        {onOpenTask ? (
          <button className="vq-button" onClick={onOpenTask}>
            {`Open ${project ? `${project} Todo` : "task"}`}
          </button>
        ) : null}
        <button className="vq-button vq-button--primary" onClick={onOpenThread}>
          Open thread
        </button>
      </div>
    </div>
  );
}
