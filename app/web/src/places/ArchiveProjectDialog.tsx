// Asks which of a project's files to keep in the Library before archiving it.
import { useState } from "react";
import type { ArchiveCandidate } from "../bridge/coreMethods";
import { Dialog } from "../ui/Dialog";
import { formatFileSize } from "../ui/formatFileSize";

export function ArchiveProjectDialog({
  projectName,
  candidates,
  onCancel,
  onArchive,
}: {
  projectName: string;
  candidates: readonly ArchiveCandidate[];
  onCancel: () => void;
  onArchive: (kept: string[]) => void;
}) {
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const toggle = (path: string) =>
    setTicked((t) => {
      const next = new Set(t);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  return (
    <Dialog title={`Archive “${projectName}”`} open onClose={onCancel}>
      <p className="vq-archive__text">
        Keep any of these in the Library? Checked items move to the space’s Library; everything else is archived with
        the project.
      </p>
      <div className="vq-archive__list">
        {candidates.map((c) => (
          <div key={c.path} className="vq-archive__row" onClick={() => toggle(c.path)}>
            <input
              type="checkbox"
              aria-label={"Keep " + c.path}
              checked={ticked.has(c.path)}
              onChange={() => toggle(c.path)}
              onClick={(e) => e.stopPropagation()}
            />
            <span className="vq-archive__icon" aria-hidden="true">
              {c.kind === "dir" ? "📁" : "📄"}
            </span>
            <span className="vq-archive__what">
              <span className="vq-archive__path">{c.path}</span>
              <span className="vq-archive__size">
                {c.kind === "dir" ? "Folder · " + formatFileSize(c.size) : formatFileSize(c.size)}
              </span>
            </span>
          </div>
        ))}
      </div>
      <div className="vq-dialog__actions">
        <button type="button" className="vq-button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="vq-button" onClick={() => onArchive([])}>
          Skip &amp; Archive
        </button>
        <button
          type="button"
          className="vq-button vq-button--primary"
          disabled={ticked.size === 0}
          onClick={() => onArchive(candidates.filter((c) => ticked.has(c.path)).map((c) => c.path))}
        >
          Keep &amp; Archive
        </button>
      </div>
    </Dialog>
  );
}
