// The pieces both import dialogs show: alerts, the result list, Drive file
// badges and the onboarding's option cards.
import type { ReactNode } from "react";
import { driveBadgeColours } from "./drive";
import { importedItemsOf, lastPathSegment, resultAlert, shortPath, type ImportSummary } from "./importSummary";

export function Spinner({ text }: { text: string }) {
  return (
    <div className="vq-import-busy" role="status">
      <span className="spinner" /> {text}
    </div>
  );
}

export function ErrorAlert({ text }: { text: string }) {
  return text ? (
    <div className="vq-import-alert vq-import-alert--error" role="alert">
      {text}
    </div>
  ) : null;
}

export function ResultAlert({ summary }: { summary: ImportSummary | null }) {
  if (!summary) return null;
  const alert = resultAlert(summary);
  return (
    <div className={"vq-import-alert vq-import-alert--" + alert.severity} data-severity={alert.severity}>
      {alert.text}
    </div>
  );
}

export function WarningAlert({ children }: { children: ReactNode }) {
  return <div className="vq-import-alert vq-import-alert--warning">{children}</div>;
}

const MAX_ROWS = 12;
const MAX_SKIPPED = 8;

export function ImportResultList({
  summary,
  onRemove,
  removing,
}: {
  summary: ImportSummary | null;
  onRemove?: (path: string) => void;
  removing?: string | null;
}) {
  if (!summary) return null;
  const repos = summary.referencedItems ?? [];
  const files = importedItemsOf(summary);
  const skipped = summary.skippedItems ?? [];
  if (repos.length === 0 && files.length === 0 && skipped.length === 0) return null;
  return (
    <div className="vq-import-results">
      {repos.length ? (
        <ul className="vq-import-results__list" aria-label="Linked repositories">
          {repos.slice(0, MAX_ROWS).map((r) => (
            <li key={r.path} className="vq-import-results__row">
              <span className="vq-import-results__icon" aria-hidden="true">
                ⎇
              </span>
              <div>
                <div>{r.name || lastPathSegment(r.sourcePath)}</div>
                <div className="muted">{"Linked Git repo · " + shortPath(r.sourcePath)}</div>
              </div>
            </li>
          ))}
          {repos.length > MAX_ROWS ? (
            <li className="muted">{"+ " + (repos.length - MAX_ROWS) + " more linked repos"}</li>
          ) : null}
        </ul>
      ) : null}
      {files.length ? (
        <ul className="vq-import-results__list" aria-label="Imported files">
          {files.slice(0, MAX_ROWS).map((f) => (
            <li key={f.path} className="vq-import-results__row vq-import-results__file">
              <span className="vq-import-results__path">{shortPath(f.sourcePath)}</span>
              {onRemove ? (
                removing === f.path ? (
                  <span className="spinner" role="status" aria-label="Removing" />
                ) : (
                  <button
                    type="button"
                    className="vq-icon"
                    title="Remove from vault"
                    aria-label={"Remove " + shortPath(f.sourcePath) + " from vault"}
                    disabled={!!removing}
                    onClick={() => onRemove(f.path)}
                  >
                    ×
                  </button>
                )
              ) : null}
            </li>
          ))}
          {files.length > MAX_ROWS ? <li className="muted">{"+ " + (files.length - MAX_ROWS) + " more"}</li> : null}
        </ul>
      ) : null}
      {skipped.length ? (
        <div className="vq-import-results__skipped">
          <div className="vq-section-label">Skipped</div>
          {skipped.slice(0, MAX_SKIPPED).map((s) => (
            <div key={s.path + "\u0000" + s.reason} className="vq-import-results__row">
              <div>
                <div>{shortPath(s.path)}</div>
                <div className="muted">{s.reason}</div>
              </div>
            </div>
          ))}
          {skipped.length > MAX_SKIPPED ? (
            <div className="muted">{"+ " + (skipped.length - MAX_SKIPPED) + " more"}</div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export function DriveFileBadge({ mimeType }: { mimeType: string }) {
  const colours = driveBadgeColours(mimeType);
  return (
    <span className="vq-drive-badge" style={{ background: colours.background, color: colours.icon }} aria-hidden="true">
      ▤
    </span>
  );
}

export function ImportOptionCard({
  title,
  description,
  icon,
  recommended,
  disabled,
  onClick,
}: {
  title: string;
  description: string;
  icon: string;
  recommended?: boolean;
  disabled?: boolean;
  onClick?: () => void;
}) {
  return (
    <button
      type="button"
      className={
        "vq-option-card" + (recommended ? " vq-option-card--recommended" : "") + (disabled ? " is-disabled" : "")
      }
      aria-disabled={disabled || undefined}
      disabled={disabled}
      onClick={disabled ? undefined : onClick}
    >
      {recommended ? <span className="vq-option-card__chip">Recommended</span> : null}
      <span className="vq-option-card__icon" aria-hidden="true">
        {icon}
      </span>
      <span className="vq-option-card__title">{title}</span>
      <span className="vq-option-card__description">{description}</span>
    </button>
  );
}
