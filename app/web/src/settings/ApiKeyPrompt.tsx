import { useReducer } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { CopyLinkField } from "../ui/CopyLinkField";
import { Dialog } from "../ui/Dialog";
import { KeyField } from "./KeyField";
import { EMPTY_KEY_FIELD, keyPromptField } from "./keyPromptField";
import { ANTHROPIC } from "./providers";

// Asks for the Anthropic key at start. The key lives only in the field until
// "auth/setKey" takes it, or until the prompt closes; it is never logged or
// kept anywhere else.
export function ApiKeyPrompt({ open, onDone }: { open: boolean; onDone: () => void }) {
  const [{ key, saving, status }, dispatch] = useReducer(keyPromptField, EMPTY_KEY_FIELD);
  const trimmed = key.trim();
  const close = () => {
    dispatch({ type: "closed" });
    onDone();
  };
  const save = async () => {
    if (!trimmed || saving) return;
    dispatch({ type: "saving" });
    try {
      await sendRequest("auth/setKey", { provider: "anthropic", key: trimmed });
      close();
    } catch (error) {
      dispatch({ type: "failed", status: "Couldn't save: " + errorMessage(error) });
    }
  };
  return (
    <Dialog
      title="Add your Anthropic API key"
      open={open}
      onClose={close}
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
      <KeyField
        label="Anthropic API key"
        placeholder={ANTHROPIC.placeholder}
        value={key}
        onChange={(typed) => dispatch({ type: "typed", key: typed })}
        onEnter={() => void save()}
        autoFocus
      >
        <span className="vq-hint" role="status">
          {status}
        </span>
      </KeyField>
      <div className="vq-dialog__actions">
        <button className="vq-button" disabled={saving} onClick={close}>
          Skip for now
        </button>
        <button className="vq-button vq-button--primary" disabled={saving || !trimmed} onClick={() => void save()}>
          {saving ? "Saving…" : "Save key"}
        </button>
      </div>
    </Dialog>
  );
}
