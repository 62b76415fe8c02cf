// The navigation pieces every left column is built from.
import type { NavView } from "./sidebarTypes";

export function PrimaryNav({
  current,
  escalationCount,
  reviewCount,
  onOpenHome,
  onOpenEscalations,
  onOpenReview,
}: {
  current: NavView;
  escalationCount: number;
  reviewCount: number;
  onOpenHome: () => void;
  onOpenEscalations: () => void;
  onOpenReview: () => void;
}) {
  const item = (view: NavView, label: string, onClick: () => void, count?: number, tone?: "danger" | "neutral") => (
    <button
      type="button"
      className={"vq-nav-item" + (current === view ? " is-current" : "")}
      aria-current={current === view ? "page" : undefined}
      onClick={onClick}
    >
      <span className="vq-nav-item__label">{label}</span>
      {count !== undefined && count > 0 ? <span className={"vq-nav-badge is-" + tone}>{count}</span> : null}
    </button>
  );
  return (
    <nav className="vq-primary-nav">
      {item("home", "Home", onOpenHome)}
      {item("escalation", "Escalations", onOpenEscalations, escalationCount, "danger")}
      {item("review", "Review", onOpenReview, reviewCount, "neutral")}
    </nav>
  );
}

export function RailNav({
  current,
  escalationCount,
  reviewCount,
  onOpenHome,
  onOpenEscalations,
  onOpenReview,
}: Parameters<typeof PrimaryNav>[0]) {
  const button = (view: NavView, title: string, glyph: string, onClick: () => void, dot?: "danger" | "neutral") => (
    <button
      type="button"
      className={"vq-rail-button" + (current === view ? " is-current" : "")}
      title={title}
      aria-label={title}
      onClick={onClick}
    >
      {glyph}
      {dot ? <span className={"vq-rail-dot is-" + dot} /> : null}
    </button>
  );
  return (
    <nav className="vq-rail-nav">
      {button("home", "Home", "⌂", onOpenHome)}
      {button(
        "escalation",
        `Escalations (${escalationCount})`,
        "!",
        onOpenEscalations,
        escalationCount > 0 ? "danger" : undefined,
      )}
      {button("review", `Review (${reviewCount})`, "✓", onOpenReview, reviewCount > 0 ? "neutral" : undefined)}
    </nav>
  );
}

export function NewSpaceButton({ onNewSpace }: { onNewSpace: () => void }) {
  return (
    <button type="button" className="vq-new-space" title="New space" aria-label="New space" onClick={onNewSpace}>
      +
    </button>
  );
}

export function SettingsFooter({ onOpenSettings }: { onOpenSettings: () => void }) {
  return (
    <div className="vq-settings-footer">
      <button type="button" className="vq-nav-item" onClick={onOpenSettings}>
        <span aria-hidden="true">⚙</span>
        <span className="vq-nav-item__label">Settings</span>
      </button>
    </div>
  );
}

export function RailSettingsButton({ onOpenSettings }: { onOpenSettings: () => void }) {
  return (
    <button type="button" className="vq-rail-button" title="Settings" aria-label="Settings" onClick={onOpenSettings}>
      ⚙
    </button>
  );
}
