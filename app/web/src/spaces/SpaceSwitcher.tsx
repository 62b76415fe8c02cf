import { useEffect, useRef, useState } from "react";
import type { SpaceRecord } from "../bridge/coreMethods";
import { spaceFlavors, spaceLabel } from "../palette/paletteCommands";
import { Dialog } from "../ui/Dialog";
import { spaceSwitchErrorText } from "../places/spaceSwitchError";
import "./spaces.css";

const THEME_ACCENTS: Record<string, string> = { sand: "#9c6b43", night: "#c79a6a", graphite: "#515b68" };

export interface SpaceSwitcherProps {
  open: boolean;
  onClose: () => void;
  spaces: SpaceRecord[];
  activeSlug: string | null;
  // Rejects when the switch fails.
  activate: (space: SpaceRecord) => Promise<void>;
  onNewSpace: () => void;
  onEditProfile?: () => void;
}

export function SpaceSwitcher(props: SpaceSwitcherProps) {
  return props.open ? <SwitcherBody {...props} /> : null;
}

// One switch at a time; answers after the dialog was removed are ignored.
function SwitcherBody({ onClose, spaces, activeSlug, activate, onNewSpace, onEditProfile }: SpaceSwitcherProps) {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState("");
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  const choose = async (space: SpaceRecord) => {
    if (busy) return;
    setBusy(space.slug);
    setError("");
    try {
      await activate(space);
      if (!live.current) return;
      setBusy(null);
      onClose();
    } catch (e) {
      if (!live.current) return;
      setError(spaceSwitchErrorText(e));
      setBusy(null);
    }
  };
  return (
    <Dialog title="Switch space" open onClose={onClose} wide className="vq-switcher">
      {error ? (
        <div className="vq-error vq-switcher__error" role="alert">
          {error}
        </div>
      ) : null}
      {spaces.length === 0 ? (
        <div className="vq-caption">No spaces yet — create one to get started.</div>
      ) : (
        <div className="vq-switcher__grid">
          {spaces.map((space) => {
            const { icon, name } = spaceLabel(space);
            const active = space.slug === activeSlug;
            const accent = (space.theme && THEME_ACCENTS[space.theme]) || "var(--vq-accent)";
            const line = space.goal?.trim() || spaceFlavors(space).join(" · ");
            const dimmed = busy !== null && busy !== space.slug;
            return (
              <button
                key={space.slug}
                className={"vq-switcher__card" + (active ? " is-active" : "")}
                style={{
                  borderLeftColor: accent,
                  borderColor: active ? accent : undefined,
                  opacity: dimmed ? 0.55 : undefined,
                }}
                aria-label={"Switch to " + name + (active ? " (current)" : "")}
                disabled={busy !== null}
                onClick={() => void choose(space)}
              >
                <span className="vq-switcher__icon">{icon}</span>
                <span className="vq-switcher__name">
                  {name}
                  {active ? <span className="vq-switcher__check"> ✓</span> : null}
                </span>
                {line ? <span className="vq-switcher__line">{line}</span> : null}
              </button>
            );
          })}
        </div>
      )}
      <div className="vq-dialog__actions">
        <button
          className="vq-button"
          onClick={() => {
            onClose();
            onNewSpace();
          }}
        >
          New space…
        </button>
        <button
          className="vq-button"
          disabled={!activeSlug || !onEditProfile}
          onClick={() => {
            onClose();
            onEditProfile?.();
          }}
        >
          Edit profile
        </button>
      </div>
    </Dialog>
  );
}
