import { useState } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { THEMES, type ThemeName } from "../theme/themes";
import { createFirstSpace } from "./firstSpace";
import "./spaces.css";

const ICONS = ["🏡", "💼", "✍️", "📊", "🎨", "🚀", "🛍️", "🔬", "🎓", "🌱"];

// The last step of onboarding: the first space, with an optional icon,
// purpose line and theme.
export function FirstSpaceForm({
  onCreated,
  onSkip,
}: {
  onCreated: (result: { slug: string; theme: ThemeName | null }) => void;
  onSkip: () => void;
}) {
  const [name, setName] = useState("");
  const [icon, setIcon] = useState("");
  const [goal, setGoal] = useState("");
  const [theme, setTheme] = useState<ThemeName | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const create = async () => {
    if (!name.trim() || busy) return;
    setBusy(true);
    setError("");
    try {
      const slug = await createFirstSpace(sendRequest, { name, goal, icon, theme });
      onCreated({ slug, theme });
    } catch (e) {
      setError("Couldn't create the space: " + errorMessage(e));
      setBusy(false);
    }
  };
  const enter = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void create();
    }
  };
  const shownIcon = icon.split("\n")[0].trim();
  return (
    <div className="vq-firstspace" role="region" aria-label="Create your first space">
      <div className="vq-firstspace__inner">
        <div className="vq-firstspace__badge">{shownIcon || "◇"}</div>
        <div className="vq-section-label">One last thing</div>
        <h2>Create your first space</h2>
        <p>
          A space is an environment for a kind of work — projects pass through it, the shelf of finished things stays.
          You can make more anytime.
        </p>
        <label className="vq-field">
          <span>Name</span>
          <input
            className="vq-input vq-wide"
            autoFocus
            placeholder="e.g. Writing, Shopify, Home"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={enter}
          />
        </label>
        <div className="vq-field">
          <span>Icon</span>
          <div className="vq-firstspace__icons">
            {ICONS.map((emoji) => (
              <button
                key={emoji}
                aria-label={"Use " + emoji + " as the icon"}
                aria-pressed={shownIcon === emoji}
                onClick={() => setIcon(shownIcon === emoji ? "" : emoji)}
              >
                {emoji}
              </button>
            ))}
          </div>
          <input
            className="vq-input"
            aria-label="Or type any emoji"
            placeholder="Or type any emoji"
            value={icon}
            onChange={(e) => setIcon(e.target.value)}
          />
        </div>
        <label className="vq-field">
          <span>What&apos;s it for?</span>
          <input
            className="vq-input vq-wide"
            placeholder="A line about what happens here"
            value={goal}
            onChange={(e) => setGoal(e.target.value)}
            onKeyDown={enter}
          />
          <span className="vq-caption">Shows on the space card in the switcher (optional).</span>
        </label>
        <div className="vq-field" role="radiogroup" aria-label="Theme (optional)">
          <span>Theme (optional)</span>
          <div className="vq-row-actions">
            {THEMES.map((t) => (
              <button
                key={t.id}
                role="radio"
                aria-checked={theme === t.id}
                className={"vq-button" + (theme === t.id ? " vq-button--primary" : "")}
                onClick={() => setTheme(theme === t.id ? null : t.id)}
              >
                {t.label}
              </button>
            ))}
          </div>
        </div>
        <div className="vq-error" role="alert">
          {error}
        </div>
        <div className="vq-dialog__actions">
          <button className="vq-button" onClick={onSkip}>
            Later
          </button>
          <button
            className="vq-button vq-button--primary"
            disabled={!name.trim() || busy}
            onClick={() => void create()}
          >
            {busy ? "Creating…" : "Create space"}
          </button>
        </div>
      </div>
    </div>
  );
}
