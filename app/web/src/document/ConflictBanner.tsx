// The choice offered when the disk changed under unsaved edits.
export function ConflictBanner({ onChoose }: { onChoose: (choice: "disk" | "mine") => void }) {
  return (
    <div className="vq-conflict-banner" role="alert">
      <span className="vq-conflict-banner__text">Tavolen changed this file on disk while you had unsaved edits.</span>
      <button className="vq-button" onClick={() => onChoose("disk")}>
        Use Tavolen's
      </button>
      <button className="vq-button vq-button--primary" onClick={() => onChoose("mine")}>
        Keep mine
      </button>
    </div>
  );
}
