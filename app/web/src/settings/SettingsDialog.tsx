import { useState } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { EDITOR_SHORTCUTS, editorShortcutLabel, GLOBAL_SHORTCUTS, shortcutLabel } from "../shortcuts/shortcuts";
import { normalizeTheme, THEMES, type ThemeName } from "../theme/themes";
import { CopyLinkField } from "../ui/CopyLinkField";
import { Dialog } from "../ui/Dialog";
import { ModelPart } from "./ModelPart";
import { ProviderKeyBlock } from "./ProviderKeyBlock";
import { EGRESS_OPTIONS, FEEDBACK_EMAIL, missingProvidersCaption, shownProviders, type EgressMode } from "./providers";
import { useSettingsValues, type SettingsValues } from "./settingsValues";
import { VaultPart } from "./VaultPart";
import "./settings.css";

const SECTIONS = [
  { id: "general", label: "General" },
  { id: "ai", label: "AI" },
  { id: "access", label: "Access" },
  { id: "memory", label: "Memory" },
  { id: "shortcuts", label: "Shortcuts" },
  { id: "backup", label: "Backup" },
] as const;
type SectionId = (typeof SECTIONS)[number]["id"];

const IDENTITY_SLOTS = [
  { slot: "identity", label: "Identity" },
  { slot: "preferences", label: "Preferences" },
  { slot: "pinned_context", label: "Pinned context" },
] as const;

const PROFILE_HELP =
  "Help me flesh out my profile (identity, preferences, pinned context). Ask me a few questions, then propose updates.";

export interface SettingsDialogProps {
  onClose: () => void;
  onThemeChange: (theme: ThemeName) => void;
  spaceTheme: string | null | undefined;
  onRunOnboarding: () => void;
  onAsk: (text: string) => void;
}

// Writes whose failure the dialog does not report: the field keeps showing
// the new value until the dialog is opened again.
function setConfig(key: string, value: unknown) {
  sendRequest("config/set", { key, value }).catch(() => {});
}

export function SettingsDialog(props: SettingsDialogProps) {
  const [section, setSection] = useState<SectionId>("general");
  const [flip, setFlip] = useState(false);
  const [values, patch] = useSettingsValues();
  const go = (id: SectionId) => {
    if (id === section) return;
    setSection(id);
    setFlip((f) => !f);
  };
  return (
    <Dialog title="Settings" open onClose={props.onClose} closeLabel="Close settings" className="vq-settings">
      <div className="vq-settings__frame">
        <nav className="vq-settings__nav" aria-label="Settings sections">
          {SECTIONS.map((s) => (
            <button
              key={s.id}
              className={"vq-settings__navitem" + (s.id === section ? " is-active" : "")}
              aria-current={s.id === section ? "page" : undefined}
              onClick={() => go(s.id)}
            >
              {s.label}
            </button>
          ))}
        </nav>
        <div
          key={section}
          className={"vq-settings__content " + (flip ? "vq-view-transition-a" : "vq-view-transition-b")}
          data-section={section}
        >
          {section === "general" ? <GeneralSection {...props} values={values} patch={patch} /> : null}
          {section === "ai" ? <AiSection values={values} patch={patch} /> : null}
          {section === "access" ? <AccessSection values={values} patch={patch} /> : null}
          {section === "memory" ? <MemorySection {...props} values={values} patch={patch} /> : null}
          {section === "shortcuts" ? <ShortcutsSection /> : null}
          {section === "backup" ? <BackupSection /> : null}
        </div>
      </div>
    </Dialog>
  );
}

interface SectionProps {
  values: SettingsValues;
  patch: (p: Partial<SettingsValues>) => void;
}

function GeneralSection({ values, patch, onThemeChange, spaceTheme }: SectionProps & SettingsDialogProps) {
  const ownTheme = THEMES.find((t) => t.id === spaceTheme);
  return (
    <div className="vq-settings__part">
      <h3>General</h3>
      <label className="vq-field">
        <span>Theme</span>
        <select
          className="vq-select"
          aria-label="Theme"
          value={values.theme}
          onChange={(e) => {
            const theme = normalizeTheme(e.target.value);
            patch({ theme });
            onThemeChange(theme);
            setConfig("theme", theme);
          }}
        >
          {THEMES.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      {ownTheme ? (
        <div className="vq-caption">
          {"This space uses its own theme (" + ownTheme.label + "); the global default applies in spaces without one."}
        </div>
      ) : null}
      <div className="vq-caption">Embedding model: local (hosted is v2).</div>
      {FEEDBACK_EMAIL ? (
        <>
          <div className="vq-caption">Feedback or a bug to report? We read every email:</div>
          <CopyLinkField text={FEEDBACK_EMAIL} copyLabel="Copy the feedback email address" />
        </>
      ) : null}
    </div>
  );
}

function AiSection({ values, patch }: SectionProps) {
  const shown = shownProviders(values.model?.models ?? null);
  return (
    <>
      <div className="vq-settings__part">
        <h3>Account</h3>
        {shown.map((p) => (
          <ProviderKeyBlock
            key={p.id}
            provider={p}
            status={values.statuses[p.id]}
            onStatus={(status) => patch({ statuses: { ...values.statuses, [p.id]: status } })}
          />
        ))}
      </div>
      <ModelPart
        model={values.model}
        onModel={(model) => patch({ model })}
        missingCaption={missingProvidersCaption(shown, values.statuses)}
      />
    </>
  );
}

function AccessSection({ values, patch }: SectionProps) {
  return (
    <div className="vq-settings__part">
      <h3>Permissions</h3>
      <label className="vq-field">
        <span>Profile</span>
        <select
          className="vq-select"
          aria-label="Profile"
          value={values.profile}
          onChange={(e) => {
            patch({ profile: e.target.value });
            setConfig("permission_profile", e.target.value);
          }}
        >
          <option value="">(default)</option>
          {values.profiles.map((id) => (
            <option key={id} value={id}>
              {id}
            </option>
          ))}
          {values.profile && !values.profiles.includes(values.profile) ? (
            <option value={values.profile}>{values.profile}</option>
          ) : null}
        </select>
      </label>
      <label className="vq-field">
        <span>Network access</span>
        <select
          className="vq-select"
          aria-label="Network access"
          value={values.egress}
          onChange={(e) => {
            const egress = e.target.value as EgressMode;
            patch({ egress });
            setConfig("auto_approve_egress", egress);
          }}
        >
          {EGRESS_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
      <p className="vq-caption">
        How the agent&apos;s web fetches (<code>http_get</code>) are gated. <b>First-touch</b> asks once for each new
        host, then remembers it — trusted hosts stay zero-friction. <b>Open</b> auto-approves every fetch (including
        background workflows); <b>Gated</b> asks every time.
      </p>
    </div>
  );
}

function MemorySection({ values, patch, onRunOnboarding, onAsk }: SectionProps & SettingsDialogProps) {
  return (
    <>
      <VaultPart vault={values.vault} />
      <div className="vq-settings__part">
        <h3>Identity</h3>
        <p>
          The core memory in <code>profile.md</code> — included in every turn. Edits save on blur.
        </p>
        {IDENTITY_SLOTS.map(({ slot, label }) => (
          <label key={slot} className="vq-field">
            <span>{label}</span>
            <textarea
              rows={2}
              aria-label={label}
              value={values.identity[slot]}
              onChange={(e) => patch({ identity: { ...values.identity, [slot]: e.target.value } })}
              onBlur={(e) => sendRequest("identity/set", { slot, content: e.target.value }).catch(() => {})}
            />
          </label>
        ))}
        <div className="vq-row-actions">
          <button className="vq-button" onClick={() => onAsk(PROFILE_HELP)}>
            Ask Tavolen to help
          </button>
          <button className="vq-button" onClick={onRunOnboarding}>
            Run onboarding again
          </button>
        </div>
      </div>
    </>
  );
}

function ShortcutsSection() {
  return (
    <div className="vq-settings__part">
      <h3>Keyboard shortcuts</h3>
      <p>A quick reference.</p>
      <div className="vq-caption">Anywhere</div>
      <ul className="vq-settings__shortcuts">
        {GLOBAL_SHORTCUTS.map((s) => (
          <li key={s.id}>
            <span>{s.label}</span>
            <span className="vq-chip-key">{shortcutLabel(s.chord)}</span>
          </li>
        ))}
      </ul>
      <div className="vq-caption">In the editor</div>
      <ul className="vq-settings__shortcuts">
        {EDITOR_SHORTCUTS.map((s) => (
          <li key={s.label}>
            <span>{s.label}</span>
            <span className="vq-chip-key">{editorShortcutLabel(s)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function BackupSection() {
  const [line, setLine] = useState("");
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    setLine("Exporting…");
    try {
      const answer = await sendRequest("export/create", { vaultOnly: false, format: "archive" });
      setLine("Exported to " + answer.dest);
    } catch (error) {
      setLine("Export failed: " + errorMessage(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="vq-settings__part">
      <h3>Backup</h3>
      <p>Save everything as a single .tar.gz file you can back up or move.</p>
      <button className="vq-button" disabled={busy} onClick={() => void run()}>
        Download .tar.gz
      </button>
      <div className="vq-hint" role="status">
        {line}
      </div>
    </div>
  );
}
