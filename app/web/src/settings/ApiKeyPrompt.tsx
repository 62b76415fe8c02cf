import { useState } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { CopyLinkField } from "../ui/CopyLinkField";
import { Dialog } from "../ui/Dialog";
import { ANTHROPIC } from "./providers";

// Asks for the Anthropic key at start. The key lives only in the field until
// "auth/setKey" takes it; it is never logged or kept anywhere else.
export function ApiKeyPrompt({ open, onDone }: { open: boolean; onDone: () => void }) {
  const [key, setKey] = useState("");
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState("");
  const trimmed = key.trim();
  const save = async () => {
    if (!trimmed || saving) return;
    setSaving(true);
    setStatus("");
    try {
      await sendRequest("auth/setKey", { provider: "anthropic", key: trimmed });
      setKey("");
      onDone();
    } catch (error) {
      setStatus("Couldn't save: " + errorMessage(error));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog
      title="Add your Anthropic API key"
      open={open}
      onClose={onDone}
      dismissible={!saving}
      className="vq-keyprompt"
    >
      <p>
        Tavolen runs on Claude (Opus) and bills per token against your own Anthropic API key from the Console. That key
        is separate from a Claude Pro or Max subscription — a subscription can't be used for API access, so you'll need
        a Console key here. It's stored privately on this computer, and you can change it anytime in Settings.
      </p>
      <div className="vq-caption">Create or copy a key here, then paste it below:</div>
      <CopyLinkField text={ANTHROPIC.keysPage} />
      <label className="vq-field">
        <span>Anthropic API key</span>
        <input
          className="vq-input"
          type="password"
          autoFocus
          autoComplete="off"
          spellCheck={false}
          placeholder={ANTHROPIC.placeholder}
          value={key}
          onChange={(e) => setKey(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void save();
            }
          }}
        />
        <span className="vq-hint" role="status">
          {status}
        </span>
      </label>
      <div className="vq-dialog__actions">
        <button className="vq-button" disabled={saving} onClick={onDone}>
          Skip for now
        </button>
        <button className="vq-button vq-button--primary" disabled={saving || !trimmed} onClick={() => void save()}>
          {saving ? "Saving…" : "Save key"}
        </button>
      </div>
    </Dialog>
  );
}
